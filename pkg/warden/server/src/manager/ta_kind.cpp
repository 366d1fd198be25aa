/*
 * Works out where a TA's image would lie and which kind of TA a query means. ta_image_path builds
 * the path for a kind, is_ta_installed asks whether a file is there, and get_ta_type tries the
 * kinds in a fixed order. The root selector is shared state that changes where system TAs are
 * looked up, so setting it affects later lookups.
 */
#include "manager/ta_kind.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "util/file_helpers.h"
#include "util/string_helpers.h"
#include "vklog/log.h"
#include "warden/ta_install.h"

namespace {

// Only root_selector_system picks the system root; any other value means the vendor root.
std::atomic<int> root_selector_value{0};

// Never set: the legacy kind is kept unreachable.
const char legacy_ta_name[1] = "";
const Tee_uuid legacy_ta_uuid{};

// A name that stays one file name inside the legacy directory.
bool is_plain_file_name(const char *name)
{
    // The names "." and ".." hold no slash, yet would lead to the directory itself or its parent,
    // so they are tested separately.
    return !str_is_empty(name) && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

bool fits(int n)
{
    // snprintf returns the length it wanted to write, so a result equal to ta_path_size already
    // means a cut path, the terminating zero having taken the last byte. A negative result is a
    // formatting error.
    return n > 0 && static_cast<uint32_t>(n) < ta_path_size;
}

}  // namespace

void set_root_selector(int value)
{
    root_selector_value = value;
}

int root_selector()
{
    return root_selector_value;
}

bool ta_image_path(Ta_kind kind, const Tee_uuid &uuid, const char *name, char out[ta_path_size])
{
    char text[tee_uuid_text_size];
    tee_uuid_to_text(uuid, text);
    switch (kind) {
    case TA_SYSTEM:
        // A zero UUID is refused before anything is written to out.
        return !tee_uuid_is_zero(uuid) &&
               fits(std::snprintf(out, ta_path_size, "%s/%s%s",
                                  root_selector() == root_selector_system ? ta_install::system_root
                                                                          : ta_install::vendor_root,
                                  text, ta_install::image_suffix));
    case TA_THIRD:
        // The UUID text appears twice, as the directory and as the file name within it.
        return !tee_uuid_is_zero(uuid) &&
               fits(std::snprintf(out, ta_path_size, "%s/%s/%s%s", ta_install::third_party_root, text, text,
                                  ta_install::image_suffix));
    case TA_LEGACY:
        return is_plain_file_name(name) &&
               fits(std::snprintf(out, ta_path_size, "%s/%s/%s", ta_install::legacy_root, name,
                                  ta_install::legacy_file));
    default:
        return false;
    }
}

bool is_ta_installed(Ta_kind kind, const Tee_uuid &uuid, const char *name)
{
    char path[ta_path_size];
    if (!ta_image_path(kind, uuid, name, path) || !is_vfs_file_exist(path))
        return false;
    vk_pf_log_msg(VK_LOG_DEBUG, "ta is installed in path '%s'\n\n", path);
    return true;
}

Ta_kind get_ta_type(const Tee_uuid &uuid, const char *name)
{
    if (is_legacy_ta_name(name))
        return TA_LEGACY;
    // The system root is asked before the third-party one, so a UUID with an image under both
    // counts as a system TA.
    if (is_ta_installed(TA_SYSTEM, uuid, name))
        return TA_SYSTEM;
    if (is_ta_installed(TA_THIRD, uuid, name))
        return TA_THIRD;
    return TA_NOT_INSTALLED;
}

bool is_legacy_ta_name(const char *name)
{
    return !str_is_empty(name) && std::strncmp(name, "tee", 3) == 0 && str_equal(name, legacy_ta_name);
}

int get_legacy_ta_uuid(const char *name, Tee_uuid *out)
{
    if (out == nullptr || !is_legacy_ta_name(name))
        return -1;
    *out = legacy_ta_uuid;
    return 0;
}
