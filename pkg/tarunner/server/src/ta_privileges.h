// Which TAs may hold the privileges a manifest declares for its own TA: the
// driver type (ta_type 1, which brings the driver capabilities) and the
// serving side of the trusted UI's gates (ta_flags bit 29). The image's
// signature says who made a TA, not that it may drive hardware or stand in
// for the trusted UI; the device's setting says that.
//
// The setting is the file "ta_privileges" of the boot file set, one TA per
// line, '#' starting a comment:
//
//   <the TA's UUID as 32 lower-case hexadecimal digits> <privilege>...
//
// privilege: "driver" or "tui_server". Without the file the built-in
// default holds, the same text the device ships. A file with a line that
// breaks this grants nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarunner/ta_manifest.h"
#include "tarunner/tee_uuid.h"

namespace VraLoader {

inline constexpr const char *privileges_file = "ta_privileges";

namespace privilege {
inline constexpr unsigned driver = 1u << 0;
inline constexpr unsigned tui_server = 1u << 1;
}  // namespace privilege

class Privilege_policy {
public:
    // The policy of a file's text; none, with error set to "line N: what",
    // for the first line that breaks the format.
    static std::optional<Privilege_policy> parse(std::string_view text, std::string &error);

    // The privileges listed for the TA (bits of `privilege`).
    unsigned listed(const TEE_UUID &uuid) const;

private:
    unsigned listed_name(const Uuid_name &name) const;

    struct Row {
        Uuid_name name;
        unsigned privileges;
    };
    std::vector<Row> rows_;
};

// The device's policy: its file, or the built-in default when there is none.
// A file that does not parse is logged and grants nothing.
Privilege_policy device_privilege_policy();

// Whether the TA may have every privilege its manifest declares under the
// device's policy (read only when it declares one). A refusal is logged.
bool privileges_allowed(const ta_manifest &m);

// The built-in default (the text of the shipped file).
extern const char default_privileges_text[];

}  // namespace VraLoader
