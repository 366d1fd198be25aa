/*
 * Turns a dataspace holding a TA image into a manifest and a set of callable entry points. The
 * image is mapped read-only and its manifest decoded first; an image that yields one is then
 * copied into a memory file and linked with dlopen. The mapping lasts just for the length of
 * load_ta, while the entry pointers refer to the linked copy.
 */
#include "ta_image_load.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <span>

#include "platform/dataspace.h"
#include "platform/region.h"
#include "tarunner/elf_image.h"

namespace l4re {
namespace {

// The image's manifest, or none when it is not an ELF image of this platform.
std::optional<VraLoader::ta_manifest> manifest_of(std::span<const uint8_t> image)
{
    // first() needs a count within the span, so an image shorter than a header page is passed
    // whole.
    auto page = image.first(std::min<size_t>(image.size(), VraLoader::header_page_size));
    if (!VraLoader::is_platform_elf(page))
        return std::nullopt;
    auto segments = VraLoader::aux_segments(page);
    if (!segments)
        return std::nullopt;
    auto bytes =
        VraLoader::read_manifest(*segments, image.size(), [&](uint64_t off, uint64_t n, const auto &use) {
            use(image.subspan(off, n));
        });
    return VraLoader::decode_manifest(bytes);
}

// Links the image into this program through a memory file of its bytes.
void *link_image(std::span<const uint8_t> image)
{
    int fd = ::memfd_create("ta", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void *handle = nullptr;
    // A short write counts as failure, so a partly copied image never reaches dlopen.
    if (::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size())) {
        char path[40];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        // RTLD_NOW makes an unresolved function fail here instead of during a later entry call.
        // The library's mappings outlive the descriptor closed below.
        handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            std::fprintf(stderr, "l4re: %s\n", ::dlerror());
    }
    ::close(fd);
    return handle;
}

template <class F>
bool find(void *handle, const char *name, F &f)
{
    f = reinterpret_cast<F>(::dlsym(handle, name));
    return f != nullptr;
}

}  // namespace

std::optional<Loaded_ta> load_ta(plat::Cap image)
{
    uint64_t size = plat::ds_size(image);
    void *addr = nullptr;
    if (size == 0 ||
        plat::rm_attach(&addr, size, plat::rm_flags::ro | plat::rm_flags::search_addr, image) != 0)
        return std::nullopt;
    std::span<const uint8_t> bytes(static_cast<const uint8_t *>(addr), size);
    std::optional<Loaded_ta> ta;
    if (auto m = manifest_of(bytes)) {
        void *handle = link_image(bytes);
        Ta_entry e{};
        if (handle && find(handle, "TA_CreateEntryPoint", e.create) &&
            find(handle, "TA_DestroyEntryPoint", e.destroy) &&
            find(handle, "TA_OpenSessionEntryPoint", e.open_session) &&
            find(handle, "TA_CloseSessionEntryPoint", e.close_session) &&
            find(handle, "TA_InvokeCommandEntryPoint", e.invoke_command))
            ta = Loaded_ta{*m, e};
    }
    // The library was linked from the memory file, not from this mapping, so the entry pointers
    // survive the detach.
    plat::rm_detach(addr);
    return ta;
}

}  // namespace l4re
