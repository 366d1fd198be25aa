// The start description: the programs the start script runs, in order, with
// their arguments and named capabilities.
//
//   start <program> [<arg>...]   runs at boot, in order
//   next <program> [<arg>...]    runs at the next "ned_goon_signal" message
//   cap <name> <gate> [serve]    gives the program above the gate under that
//                                name; "serve" lets it serve the gate
//   signal <gate> <opcode>       at the next "ned_goon_signal" message the
//                                board calls the gate with the one word
//
// A gate is made at its first mention and may carry different names in
// different programs. Gates named "board:<service>" are the board's own.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace board {

struct Start_cap_entry {
    std::string name;
    std::string gate;
    bool serve = false;
};

struct Start_step {
    enum class Kind { program, signal };
    Kind kind = Kind::program;
    bool at_boot = false;
    unsigned line = 0;
    // program
    std::string program;
    std::vector<std::string> args;
    std::vector<Start_cap_entry> caps;
    // signal
    std::string gate;
    uint32_t opcode = 0;
};

struct Start_description {
    std::vector<Start_step> steps;
    std::set<std::string> gates;  // every gate the programs serve
};

inline constexpr std::string_view board_gate_prefix = "board:";

// Parses text; programs and board services must be in the given sets. On
// failure error names the line.
std::optional<Start_description> parse_start_description(std::string_view text,
                                                         const std::set<std::string> &programs,
                                                         const std::set<std::string> &board_services,
                                                         std::string &error);

// The text without the lines "cap <name> <gate>" of gates that no program of
// it serves: how the default device's description is made of the blocks of
// the programs a build has.
std::string served_only(std::string_view text);

}  // namespace board
