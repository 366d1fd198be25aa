// The default device of a test or a bench: written into a temporary
// directory of its own, booted up to its normal world's driver, driven
// through the TEE client library, and shut down with no process of it left.
// The directory (the normal world's files, the RPMB device's state) lives as
// long as the object, so the device can be booted again on it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "tee_client_api.h"
#include "tee_uuid.h"

namespace device_rig {

// A bound for waits, not a measured time.
inline constexpr std::chrono::seconds patience{20};

struct Boot_options {
    // The default device's start blocks to run, in this order, followed by its
    // go-on signals; empty: its whole start description.
    std::vector<std::string> blocks;
    // Start steps of programs of the test's own, run after the device's
    // programs and before the go-on signals, and their "program <name>
    // <executable>" lines.
    std::string steps;
    std::string programs;
    // Runs once the device is made, before its first program starts.
    std::function<void(board::Board &)> prepare;
    // The console copied to standard output.
    bool echo = false;
};

class Booted_device {
public:
    // Writes the default device; ready() tells whether it could.
    Booted_device();
    // Shuts the device down and removes its directory.
    ~Booted_device();
    Booted_device(const Booted_device &) = delete;
    Booted_device &operator=(const Booted_device &) = delete;

    bool ready() const { return ready_; }
    // Boots the device and its normal world; false, with the console printed,
    // when it does not come up.
    bool boot(const Boot_options &options = {});
    // Stops the device; true once no process of it (TAs included) is left.
    bool shutdown();

    board::Board &board() { return *board_; }
    const std::filesystem::path &dir() const { return dir_; }
    // Where the normal world keeps the image of the TA uuid (a system TA).
    std::filesystem::path installed_image(const TEEC_UUID &uuid) const;
    void print_console() const;

private:
    std::filesystem::path dir_;
    std::string conf_, start_;  // the default device's files as written
    bool ready_ = false;
    std::unique_ptr<board::Board> board_;
};

// The security manager's form of a UUID.
Tee_uuid warden_uuid(const TEEC_UUID &uuid);

// A client context on the device in dir, finalised with the object.
class Client_context {
public:
    explicit Client_context(const std::filesystem::path &dir)
        : result(TEEC_InitializeContext(dir.c_str(), &context))
    {}
    ~Client_context()
    {
        if (result == TEEC_SUCCESS)
            TEEC_FinalizeContext(&context);
    }
    Client_context(const Client_context &) = delete;
    Client_context &operator=(const Client_context &) = delete;

    TEEC_Context context{};
    const TEEC_Result result;
};

// The sample TAs (host/tools/tas) that the normal world carries signed: the
// two test TAs (the loader of the tests has them built in), and the others by
// the last octet of their UUID.
inline constexpr TEEC_UUID test_vra = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 0x80}};
inline constexpr TEEC_UUID test_vra_client = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 0x81}};
constexpr TEEC_UUID sample_ta(uint8_t last)
{
    return {0x7e57a000, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, last}};
}
inline constexpr TEEC_UUID echo_ta = sample_ta(0x03);
inline constexpr TEEC_UUID panics_ta = sample_ta(0x05);
inline constexpr TEEC_UUID crashes_ta = sample_ta(0x0c);

// The sample TA's commands.
namespace sample_cmd {
inline constexpr uint32_t add = 1;
inline constexpr uint32_t echo = 2;
inline constexpr uint32_t ask_test_vra = 3;
}  // namespace sample_cmd

// Command add on a session of a sample TA: its result and origin, and in sum
// (when it succeeds) the sum of a and b as the TA computed it.
TEEC_Result sample_add(TEEC_Session &session, uint32_t a, uint32_t b, uint32_t *sum,
                       uint32_t *origin = nullptr);

}  // namespace device_rig
