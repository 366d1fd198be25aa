// The normal world's file agent: executes the command in the file-service
// window inside the device's sandbox directory and writes the reply there.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "normal_world/device_node.h"

namespace nw {

class Descriptor_table;
class Sandbox;

class File_agent {
public:
    // sandbox_dir stands for the normal world's root directory; no path of a
    // command reaches outside it. product_node is pronode's answer.
    File_agent(const std::string &sandbox_dir, std::string product_node);
    ~File_agent();
    File_agent(const File_agent &) = delete;
    File_agent &operator=(const File_agent &) = delete;

    // Makes path (for example "/dev/tz_vfs") open node instead of a file.
    void add_device(const std::string &path, Device_node *node);

    // Executes the command currently in window (normal-world memory the
    // secure side writes at any time) and writes its reply into it.
    void execute(std::span<uint8_t> window);

    // A property the secure side set, if any.
    std::optional<std::string> property(const std::string &name) const;

private:
    struct Request;
    int32_t run(const Request &request, std::span<uint8_t> window);

    mutable std::mutex lock_;
    std::unique_ptr<Sandbox> sandbox_;
    std::unique_ptr<Descriptor_table> descriptors_;
    std::string product_node_;
    std::map<std::string, Device_node *> devices_;
    std::map<std::string, std::string> properties_;
};

}  // namespace nw
