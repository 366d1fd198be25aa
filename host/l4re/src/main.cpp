// The program loader a TA task starts with. Its one argument names the TA
// image in a name space of the task ("ta_ns/<32 hex digits>"); one query
// takes the image, which is linked into this program, and the TA runtime
// then serves the loader on the TA's "tee_server" gate until the TA is told
// to quit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/name_space.h"
#include "platform/region.h"
#include "platform/server.h"
#include "ta_client.h"
#include "ta_image_load.h"
#include "ta_runtime.h"
#include "tarunner/ta_channel.h"

namespace {

// Buffer of a TA whose manifest asks for no size: room for a 64 KiB memory
// reference besides the slots.
constexpr uint32_t default_buffer_size = 0x11000;

// The semaphore the loader made for the TA.
uint32_t semaphore()
{
    const char *v = std::getenv(VraMgmt::semaphore_env);
    char *end = nullptr;
    unsigned long id = v ? std::strtoul(v, &end, 10) : 0;
    return v && *v && !*end && id <= 0xFFFFFFFFul ? static_cast<uint32_t>(id) : 0;
}

int fail(const char *what)
{
    std::fprintf(stderr, "l4re: %s\n", what);
    return 1;
}

// The TA's buffer, attached writable; invalid when it cannot be made.
plat::Cap make_buffer(uint32_t size, uint8_t *&bytes)
{
    plat::Cap ds = plat::cap_alloc();
    void *addr = nullptr;
    if (!ds.is_valid() || plat::mem_alloc(size, ds) != 0 ||
        plat::rm_attach(&addr, size, plat::rm_flags::rw | plat::rm_flags::search_addr, ds) != 0) {
        plat::cap_release(ds);
        return plat::invalid_cap;
    }
    bytes = static_cast<uint8_t *>(addr);
    return ds;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return fail("usage: l4re <name space>/<image>");
    plat::Cap image = plat::cap_alloc();
    if (plat::namespace_query_path(argv[1], image) != 0)
        return fail("image not found");
    auto ta = l4re::load_ta(image);
    plat::cap_free(image);
    if (!ta)
        return fail("not a TA image of this platform");
    l4re::set_own_uuid(ta->manifest.uuid);
    l4re::answer_faults_as_panics();
    if (ta->entry.create() != TEE_SUCCESS)
        return fail("TA_CreateEntryPoint failed");

    uint32_t size = ta->manifest.ipc_buf_size ? ta->manifest.ipc_buf_size : default_buffer_size;
    uint8_t *bytes = nullptr;
    plat::Cap buffer = make_buffer(size, bytes);
    uint32_t sem = semaphore();
    if (!buffer.is_valid() || !sem)
        return fail("no buffer or semaphore");

    l4re::Ta_runtime runtime(ta->entry, ta->manifest.ta_type != VraLoader::ta_type_session, buffer, bytes,
                             sem);
    l4re::Ta_service service;
    plat::Registry registry;
    if (!registry.register_obj(&runtime, "tee_server").is_valid())
        return fail("cannot serve tee_server");
    registry.register_obj(&service, "ta_service");
    registry.loop();
}
