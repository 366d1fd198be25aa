// The normal world's side of the storage sample TA: a session on it and its
// four commands, through the TEE client library.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tee_client_api.h"

namespace storage_ta {

// The TA's UUID.
extern const TEEC_UUID uuid;

class Session {
public:
    // A session on the TA in context; is_open() tells whether it opened.
    explicit Session(TEEC_Context &context);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    bool is_open() const { return open_; }
    TEEC_Result open_result() const { return result_; }

    TEEC_Result store(const std::string &name, const std::string &data);
    // The record's data, or none (with the TA's result in result).
    std::optional<std::string> read(const std::string &name, TEEC_Result *result = nullptr);
    TEEC_Result rename(const std::string &from, const std::string &to);
    // The records' names, sorted; none when the TA refused.
    std::optional<std::vector<std::string>> list();

private:
    // Invokes command with the inputs as memory inputs and, when output is
    // given, a memory output after them, which receives what the TA wrote.
    TEEC_Result call(uint32_t command, const std::vector<std::string> &inputs, std::string *output);

    TEEC_Session session_{};
    TEEC_Result result_ = TEEC_ERROR_GENERIC;
    bool open_ = false;
};

}  // namespace storage_ta
