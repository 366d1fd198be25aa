// The key-access calls and the root-path query: each one connection, one
// session and one request to a named storage client.
#include "key_access.h"

#include "casket/casket.h"
#include "lib_zel_sst/sst.h"
#include "vklog/log.h"

namespace casket {

// The steps nest: connection, session, request, then session and connection closed in reverse.
// Each early return after a successful Sst_Open closes the connection first, so a new exit added
// here must do the same.
int with_session(const char *name, const char *function, const std::function<int(uint32_t)> &request)
{
    uint32_t handle = 0, connection = 0;
    int r = Sst_Open(name, &handle, &connection);
    if (r != 0) {
        log_err_at(function, "Cannot connect to sst-server. result=%d\n", r);
        return -1;
    }
    // Filled when the session opens and handed back unchanged to close that same session.
    uint32_t session[4] = {};
    r = Sst_Open_Current_Cap_Space(connection, session);
    if (r != 0) {
        log_err_at(function, "Cannot open current cap to sst-server. result=%d\n", r);
        Sst_Close(handle, connection);
        return -1;
    }
    // The result is kept rather than returned at once, so the session and connection are closed
    // after a failed request too. Every nonzero code becomes -1 here, which is why the request
    // functions log their own code before returning it.
    const int result = request(connection) == 0 ? 0 : -1;
    r = Sst_Close_Current_Cap_Space(connection, session);
    // A failure to close turns the whole call into -1 even when the request succeeded, so the
    // caller's buffer may already be filled when -1 comes back.
    if (r != 0) {
        log_err_at(function, "Cannot close current cap of sst-server. result=%d\n", r);
        Sst_Close(handle, connection);
        return -1;
    }
    r = Sst_Close(handle, connection);
    if (r != 0) {
        log_err_at(function, "Cannot disconnect sst-server. result=%d\n", r);
        return -1;
    }
    return result;
}

}  // namespace casket

namespace {

constexpr const char *default_client = "sst_client";
// Lengths must match exactly; a larger buffer is refused as well. The log texts below spell out
// 32, 48 and 96 themselves, so a changed size has to be changed there too.
constexpr uint32_t huk_size = 32, rotinfo_size = 48, km4_rotinfo_size = 96;
constexpr uint32_t root_path_size = 257;

// The partition's root path, as fs_init_private fetched it.
char root_path[root_path_size];

}  // namespace

// The arguments are checked before any connection is made, and a bad one gives -22. Failures of
// the connection, session or request give -1, so a caller can tell the two kinds apart.
extern "C" int l2_get_huk_by_name(const char *name, uint8_t *buf, uint32_t len)
{
    if (buf == nullptr) {
        log_err("HUK buffer is NULL!\n");
        return -22;
    }
    if (len != huk_size) {
        log_err("HUK buffer length MUST be 32.\n");
        return -22;
    }
    return casket::with_session(name, "l2_get_huk_by_sel", [&](uint32_t connection) {
        const int r = sst_get_huk(connection, buf, len);
        if (r != 0)
            log_err_at("l2_get_huk_by_sel", "Failed to get HUK. return=%d\n", r);
        return r;
    });
}

// Same order as the HUK call: -22 for a null buffer or a length other than 48, -1 for anything
// that fails after that. The session steps are logged under the name passed to with_session, not
// under this function's own.
int l2_get_rotinfo_by_name(const char *name, uint8_t *buf, uint32_t len)
{
    if (buf == nullptr) {
        log_err("rot info buffer is NULL!\n");
        return -22;
    }
    if (len != rotinfo_size) {
        log_err("rot info buffer size %u!=48\n", len);
        return -22;
    }
    return casket::with_session(name, "l2_get_rotinfo_by_sel", [&](uint32_t connection) {
        const int r = sst_get_rotinfo(connection, buf, len);
        if (r != 0)
            log_err_at("l2_get_rotinfo_by_sel", "get rot info failed, %d.\n", r);
        return r;
    });
}

// Differs from the 48-byte call in its request and in its length, which must be 96.
int l2_get_km4_rotinfo_by_name(const char *name, uint8_t *buf, uint32_t len)
{
    if (buf == nullptr) {
        log_err("buffer is NULL!\n");
        return -22;
    }
    if (len != km4_rotinfo_size) {
        log_err("km4 rot info buffer size %d!=96\n", static_cast<int>(len));
        return -22;
    }
    return casket::with_session(name, "l2_get_km4_rotinfo_by_sel", [&](uint32_t connection) {
        const int r = sst_get_km4_rotinfo(connection, buf, len);
        if (r != 0)
            log_err_at("l2_get_km4_rotinfo_by_sel", "get rot info failed, %d.\n", r);
        return r;
    });
}

extern "C" {

// The calls without a name differ from the named ones only in using the default client, so
// argument checks and results are the same.
int l2_get_huk(uint8_t *buf, uint32_t len)
{
    return l2_get_huk_by_name(default_client, buf, len);
}

int l2_get_rotinfo(uint8_t *buf, uint32_t len)
{
    return l2_get_rotinfo_by_name(default_client, buf, len);
}

int l2_get_km4_rotinfo(uint8_t *buf, uint32_t len)
{
    return l2_get_km4_rotinfo_by_name(default_client, buf, len);
}

// The path goes into the file-wide buffer, so a later call overwrites what an earlier one fetched.
// It is logged only after the request reported success.
int fs_init_private(const char *name)
{
    const int r = casket::with_session(name, "get_vfs_root_path", [](uint32_t connection) {
        const int got = sst_l2_vfs_get_root_path(connection, root_path, root_path_size);
        if (got != 0)
            log_err_at("get_vfs_root_path", "Cannot get the vfs root path. result=%d\n", got);
        else
            log_msg(2, VK_LOG_DEBUG, "Get VFS root path is '%s'.\n", root_path);
        return got;
    });
    // with_session gives only 0 or -1, so this line always prints -1; the storage's own code is in
    // the message logged inside the request.
    if (r != 0) {
        log_err("Cannot get VFS's root directory. result=%d\n", r);
        return -1;
    }
    log_msg(2, VK_LOG_INFO, "Initialize the VFS SST OK.\n");
    return 0;
}
}
