// The window's commands as the agent runs them. Each returns its result word:
// a count or value >= 0, or a negated error number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "descriptor_table.h"
#include "normal_world/device_node.h"
#include "sandbox.h"

namespace nw {

// One command: its argument words, read once from the window, and the part of
// the payload area the window really has.
struct Command_context {
    const Sandbox &sandbox;
    Descriptor_table &descriptors;
    const std::map<std::string, Device_node *> &devices;
    std::span<uint8_t> payload;
    uint32_t arg1;
    uint32_t arg2;
    uint32_t arg3;
};

// The permission bits of a mode word from the window: set-id and sticky bits
// and anything above them are not the normal world's to ask for.
inline mode_t permission_bits(uint32_t wire_mode)
{
    return static_cast<mode_t>(wire_mode & 0777);
}

// The zero-terminated string at *offset of the payload, copied out; *offset
// moves past its zero. None when no zero ends it inside the payload.
std::optional<std::string> payload_string(std::span<const uint8_t> payload, size_t *offset);

int32_t open_file(const Command_context &c);
int32_t read_file(const Command_context &c);
int32_t write_file(const Command_context &c);
int32_t control_device(const Command_context &c);
int32_t close_file(const Command_context &c);
int32_t truncate_file(const Command_context &c);
int32_t seek_file(const Command_context &c);

int32_t unlink_path(const Command_context &c);
int32_t rename_path(const Command_context &c);
int32_t copy_path(const Command_context &c);
int32_t make_directory(const Command_context &c);
int32_t remove_directory(const Command_context &c);

int32_t open_directory(const Command_context &c);
int32_t read_directory(const Command_context &c);
int32_t close_directory(const Command_context &c);

}  // namespace nw
