// "rom": the read-only file set as a name space. A query names one file of
// the directory; the answer is a read-only dataspace of it.
//
//   label 0x4001 {0, length, name bytes} -> label 0 + one dataspace item
//   no such file: -2; other opcode: -38; other label: -39
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/server.h"

namespace outside {

class Rom_namespace final : public plat::Server_object {
public:
    // Largest file served.
    static constexpr uint64_t max_file = uint64_t{256} << 20;

    explicit Rom_namespace(const std::filesystem::path &dir);
    // Serves bytes as the file name, in place of the directory's file (set
    // up before the first query).
    void add_file(const std::string &name, std::vector<uint8_t> bytes);
    ~Rom_namespace() override;
    Rom_namespace(const Rom_namespace &) = delete;
    Rom_namespace &operator=(const Rom_namespace &) = delete;
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    int dir_;  // -1 when the directory cannot be opened
    std::map<std::string, std::vector<uint8_t>> files_;
    plat::Cap last_ = plat::invalid_cap;  // the dataspace of the last answer
};

}  // namespace outside
