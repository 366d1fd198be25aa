/*
 * Starts a TA in a task of its own. launch(uuid) takes the mutex, gets capabilities for the image
 * and the loader binary, and hands both to the longer launch. That one creates the App_task, reads
 * the manifest and checks it, and only then prepares the TA's objects and runs the ELF loader.
 * Exceptions are logged and end in an empty Task_ref, after which the image is taken out of the TA
 * name space again.
 */
#include "loader.h"

#include <cstdio>
#include <mutex>

#include "am.h"
#include "cap_slot.h"
#include "ldr/app_model.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/name_space.h"
#include "platform/region.h"
#include "platform/runtime_error.h"
#include "server_thread.h"
#include "ta_name_space.h"
#include "ta_privileges.h"
#include "tarunner/elf_image.h"
#include "tarunner/tee_uuid.h"
#include "vklog/log.h"

namespace VraLoader {
namespace {

constexpr uint32_t ldr_debug_mask = 0x80;

// Serialises whole launches.
std::mutex &loader_mutex()
{
    // Made on first use and never deleted, so it outlives the static objects destroyed at exit.
    static auto *m = new std::mutex;
    return *m;
}

// Bytes of a dataspace attached read-only for as long as the window lives.
class Window {
public:
    Window(plat::Cap ds, uint64_t offset, uint64_t size)
    {
        // Mapping starts at the page that holds offset, and bytes_ skips what lies before it: with
        // 4096-octet pages, offset 0x1234 attaches from 0x1000 and page_off is 0x234.
        uint64_t page_off = offset % header_page_size;
        void *addr = nullptr;
        if (plat::rm_attach(&addr, size + page_off, plat::rm_flags::ro | plat::rm_flags::search_addr, ds,
                            offset - page_off) != 0)
            throw plat::Runtime_error(-22, "attach temporary VMA");
        base_ = addr;
        bytes_ = {static_cast<const uint8_t *>(addr) + page_off, static_cast<size_t>(size)};
    }
    ~Window() { plat::rm_detach(base_); }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    void *base_ = nullptr;
    std::span<const uint8_t> bytes_;
};

}  // namespace

ta_manifest read_image_manifest(plat::Cap image)
{
    uint64_t size = plat::ds_size(image);
    Window page(image, 0, std::min(size, header_page_size));
    if (!is_platform_elf(page.bytes()))
        throw plat::Runtime_error(-22, "not an ELF binary");
    auto segments = aux_segments(page.bytes());
    if (!segments)
        throw plat::Runtime_error(-22, "not an ELF binary");
    Manifest_bytes bytes = read_manifest(*segments, size, [&](uint64_t off, uint64_t n, const auto &use) {
        // The window is detached when this callback returns; walk_segment has copied the manifest
        // out by then, so no pointer into the mapping is kept.
        Window w(image, off, n);
        use(w.bytes());
    });
    return decode_manifest(bytes);
}

namespace {

// The error lines of launch name it as their function.
#define LAUNCH_RUNTIME_ERROR(e)                                                                              \
    do {                                                                                                     \
        vk_pf_log_err("L4 Runtime error:\n\n");                                                              \
        std::fprintf(stderr, "%s\n", (e).printed().c_str());                                                 \
    } while (0)

}  // namespace

bool verify_ta(const ta_manifest &m, const TEE_UUID &uuid)
{
    if (uuid_equal(m.uuid, uuid))
        return true;
    vk_pf_log_err("TA UUID not match.\n\n");
    return false;
}

void dump_ta_manifest(const App_task &task)
{
    const ta_manifest &m = task.manifest();
    const uint8_t *c = m.uuid.clockSeqAndNode;
    // The std::string supplies the terminating null that %s needs.
    std::string tag(log_tag_of(m));
    vk_pf_log_msg(VK_LOG_DEBUG, "uuid: %08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X\n", m.uuid.timeLow,
                  m.uuid.timeMid, m.uuid.timeHiAndVersion, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    vk_pf_log_msg(VK_LOG_DEBUG, "log_tag: %s\n", tag.c_str());
    vk_pf_log_msg(VK_LOG_DEBUG, "ta_type: %u\n", m.ta_type);
    vk_pf_log_msg(VK_LOG_DEBUG, "ta_flags: %u\n", m.ta_flags);
    vk_pf_log_msg(VK_LOG_DEBUG, "ipc_buf_size: %u\n", m.ipc_buf_size);
    vk_pf_log_msg(VK_LOG_DEBUG, "rpmb_size: %u\n", m.rpmb_size);
}

Task_ref launch(const TEE_UUID &uuid, plat::Cap loader_binary, plat::Cap image)
{
    try {
        Task_ref task(new App_task(ta_parent_server().registry()));
        Am am(*task, loader_binary, image);
        get_ta_name_space().path_of(image, am.path());

        // info is a reference into am, so the values set here and after prepare_objects must be in
        // place before am goes to Elf_loader below.
        Ldr::Prog_start_info &info = am.start_info();
        info.rm = task->region_map();
        info.log = task->log();
        info.scheduler = task->scheduler();
        info.kip = plat::env().kernel_page();
        info.passed_on = plat::env().word(plat::env_word_passed_on);

        task->manifest() = read_image_manifest(image);
        dump_ta_manifest(*task);
        // Before anything is made for the TA: an image that names another
        // TA must not get that TA's storage, nor one that declares a
        // privilege the device does not give it anything.
        if (!verify_ta(task->manifest(), uuid) || !privileges_allowed(task->manifest()))
            return {};
        task->prepare_objects();
        // The TA makes and allocates through its own factory and allocator,
        // never the loader's.
        info.mem_alloc = task->ta_mem_alloc();
        info.factory = task->ta_factory();

        Ldr::Elf_loader().launch(am, loader_binary, Ldr::Dbg(ldr_debug_mask, "ldr"));
        // A TA that exited at once keeps its state.
        uint32_t created = task_created;
        // Only task_created turns into task_started; any other state found here is left alone, and
        // the task is still returned.
        task->state().compare_exchange_strong(created, task_started);
        return task;
    } catch (const plat::Runtime_error &e) {
        LAUNCH_RUNTIME_ERROR(e);
    } catch (...) {
        vk_pf_log_err("Unknown Exception\n\n");
    }
    return {};
}

Task_ref launch(const TEE_UUID &uuid)
{
    std::lock_guard g(loader_mutex());
    // Declared after the guard, so both slots are released before the mutex is, and outside the
    // try, so the checks below can see how far it got.
    Cap_slot image, loader_binary;
    try {
        image = Cap_slot::borrowed(get_ta_name_space().add_ta(uuid));
        loader_binary = Cap_slot::alloc("");
        // alloc leaves a valid slot even before the query fills it, so a failed query must empty
        // it for the valid() test below to notice. After a successful one it is marked borrowed,
        // because releasing it as the loader's own would delete the program loader's object
        // instead of letting go of it.
        if (plat::namespace_query_path("rom/l4re", loader_binary.cap()) != 0)
            loader_binary.release();
        else
            loader_binary.mark_borrowed();
    } catch (const plat::Runtime_error &e) {
        LAUNCH_RUNTIME_ERROR(e);
    } catch (...) {
        vk_pf_log_err("Unknown Exception\n\n");
    }
    Task_ref task;
    if (!image.valid() || !loader_binary.valid())
        vk_pf_log_err("open ta failed\n\n");
    else
        task = launch(uuid, loader_binary.cap(), image.cap());
    // Undoes add_ta for any failure after it, a missing loader binary included; after a successful
    // launch the entry stays.
    if (!task && image.valid())
        get_ta_name_space().remove(image.cap());
    return task;
}

}  // namespace VraLoader
