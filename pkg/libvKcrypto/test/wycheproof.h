// Reading the public Wycheproof vector files and their hex fields.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vktest {

using Bytes = std::vector<unsigned char>;

inline Bytes unhex(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string hex(const unsigned char *data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Loads wycheproof/<name> from the vector directory; a missing or unreadable
// file fails the calling test.
inline nlohmann::json load_wycheproof(const std::string &name)
{
    const std::string path = std::string(VK_VECTORS_DIR) + "/wycheproof/" + name;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read vector file " << path;
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(in);
}

}  // namespace vktest
