/*
 * Checks the privileges a TA's manifest declares against those the device lists for it. The
 * manifest's type and flags become a bit mask, the device's text is parsed into one row per TA,
 * and a bit that is declared but not listed refuses the TA. The policy is read and parsed anew for
 * each TA that declares something, and no state is kept here between calls.
 */
#include "ta_privileges.h"

#include <algorithm>
#include <cstring>

#include "outside/text_format.h"
#include "platform/rom_file.h"
#include "vklog/log.h"

namespace VraLoader {
namespace {

struct Privilege_name {
    const char *word;
    unsigned bit;
    const char *declared_as;  // for the refusal's log line
};

// Serves both directions: parse looks up words here, and privileges_allowed walks it to log
// refusals. A declared bit without a row would still refuse a TA, but no log line would name it.
constexpr Privilege_name privilege_names[] = {
    {"driver", privilege::driver, "the driver type"},
    {"tui_server", privilege::tui_server, "the trusted UI's serving side"},
};

bool is_uuid_name(std::string_view w)
{
    // Upper-case digits and dashes fail, because rows are compared byte for byte with the
    // lower-case text of uuid_name.
    return w.size() == uuid_bytes * 2 && std::all_of(w.begin(), w.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The privileges the manifest declares (bits of `privilege`).
unsigned declared_privileges(const ta_manifest &m)
{
    return (m.ta_type == ta_type_driver ? privilege::driver : 0u) |
           (m.ta_flags & ta_flag::tui_server ? privilege::tui_server : 0u);
}

std::optional<unsigned> privilege_bit(std::string_view word)
{
    for (const Privilege_name &p : privilege_names)
        if (word == p.word)
            return p.bit;
    return std::nullopt;
}

}  // namespace

std::optional<Privilege_policy> Privilege_policy::parse(std::string_view text, std::string &error)
{
    Privilege_policy policy;
    for (const outside::Text_line &line : outside::split_lines(text)) {
        auto fail = [&](const std::string &what) {
            error = outside::line_error(line.number, what);
            return std::nullopt;
        };
        const std::string &uuid = line.words[0];
        if (!is_uuid_name(uuid))
            return fail("'" + uuid + "' is not a UUID of 32 lower-case hexadecimal digits");
        if (line.words.size() < 2)
            return fail("no privilege for " + uuid);
        Row row{};
        // Copies the 32 digits without a terminator. Row row{} has zeroed the rest, so comparing
        // whole arrays in listed_name matches the names uuid_name makes.
        std::memcpy(row.name.data(), uuid.data(), uuid.size());
        for (size_t i = 1; i < line.words.size(); ++i) {
            const auto bit = privilege_bit(line.words[i]);
            if (!bit)
                return fail("unknown privilege '" + line.words[i] + "' (\"driver\" or \"tui_server\")");
            if (row.privileges & *bit)
                return fail("privilege '" + line.words[i] + "' listed twice");
            row.privileges |= *bit;
        }
        // A stored row has at least one privilege, so 0 here means that the name is not in the
        // policy yet.
        if (policy.listed_name(row.name))
            return fail(uuid + " listed twice");
        policy.rows_.push_back(row);
    }
    return policy;
}

unsigned Privilege_policy::listed(const TEE_UUID &uuid) const
{
    return listed_name(uuid_name(uuid));
}

unsigned Privilege_policy::listed_name(const Uuid_name &name) const
{
    for (const Row &r : rows_)
        if (r.name == name)
            return r.privileges;
    return 0;
}

Privilege_policy device_privilege_policy()
{
    const auto bytes = plat::rom_read_file(privileges_file);
    const std::string_view text =
        bytes ? std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size())
              : std::string_view(default_privileges_text);
    std::string error;
    if (auto policy = Privilege_policy::parse(text, error))
        return *policy;
    vk_pf_log_err("rom/%s: %s; no TA gets a privilege\n\n", privileges_file, error.c_str());
    // The empty policy gives 0 for every UUID: TAs that declare a privilege are refused, while the
    // others still pass.
    return {};
}

bool privileges_allowed(const ta_manifest &m)
{
    const unsigned declared = declared_privileges(m);
    if (declared == 0)
        return true;
    // Example: 3 declared (driver and tui_server) with 1 listed (driver) leaves 3 & ~1 = 2, so the
    // TA is refused and tui_server is logged.
    const unsigned refused = declared & ~device_privilege_policy().listed(m.uuid);
    for (const Privilege_name &p : privilege_names)
        if (refused & p.bit)
            vk_pf_log_err("TA %s declares %s without being listed for it in rom/%s\n\n",
                          uuid_name(m.uuid).data(), p.declared_as, privileges_file);
    return refused == 0;
}

}  // namespace VraLoader
