// The demo: boots the default device in a fresh directory with every
// program's console lines shown, then acts as a normal-world program would:
// it opens a session on the echo TA through the TEE client library (the
// security manager verifies the TA's signed image before the loader starts
// it), invokes it with a value and a buffer, prints what came back and
// closes the session; then the storage TA keeps a record across a reboot;
// last it shuts the device down with no process left.
//
// The demo is its list of steps, run in order until one fails; a step is a
// function of the demo's state.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "board/board.h"
#include "board/default_device.h"
#include "storage_demo.h"
#include "tee_client_api.h"

namespace {

using namespace std::chrono_literals;

// The echo sample TA and its echo command: a value in-out comes back with 1
// added to each word, a buffer output receives the buffer input.
const TEEC_UUID echo_ta = {0x7e57a000, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
constexpr uint32_t echo_command = 2;

using demo::Demo;

void say(const char *format, const std::string &text = {})
{
    std::printf("vk_demo: ");
    std::printf(format, text.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

bool boot_device(Demo &d)
{
    std::string error;
    if (!board::write_default_device(d.dir, error)) {
        say("%s", error);
        return false;
    }
    say("booting the default device in %s", d.dir.string());
    d.device = board::Board::boot(d.dir / board::device_files::config, error, true);
    if (!d.device) {
        say("%s", error);
        return false;
    }
    // The last start-up phase waits for the normal world's driver.
    if (!d.device->boot_normal_world(20s)) {
        say("the secure side did not come up");
        return false;
    }
    say("the secure side is up; the normal world's clients connect to %s",
        d.device->client_device().string());
    return true;
}

bool echo_session(Demo &d)
{
    TEEC_Context context;
    if (TEEC_InitializeContext(d.dir.c_str(), &context) != TEEC_SUCCESS) {
        say("no client context on the device");
        return false;
    }
    TEEC_Session session;
    uint32_t origin = 0;
    TEEC_Result r =
        TEEC_OpenSession(&context, &session, &echo_ta, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
    if (r != TEEC_SUCCESS) {
        std::printf("vk_demo: opening a session on the echo TA failed: 0x%08x (origin %u)\n", r, origin);
        TEEC_FinalizeContext(&context);
        return false;
    }
    say("a session is open on the echo TA");

    const char sent[] = "Hello from the normal world";
    char back[sizeof sent] = {};
    TEEC_Operation op = {};
    op.paramTypes =
        TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE);
    op.params[0].value = {41, 99};
    op.params[1].tmpref = {const_cast<char *>(sent), sizeof sent};
    op.params[2].tmpref = {back, sizeof back};
    std::printf("vk_demo: invoking it with the value {41, 99} and the buffer \"%s\"\n", sent);
    r = TEEC_InvokeCommand(&session, echo_command, &op, &origin);
    if (r == TEEC_SUCCESS)
        std::printf("vk_demo: it answered the value {%u, %u} and the buffer \"%.*s\"\n", op.params[0].value.a,
                    op.params[0].value.b, static_cast<int>(op.params[2].tmpref.size), back);
    else
        std::printf("vk_demo: the invoke failed: 0x%08x (origin %u)\n", r, origin);
    TEEC_CloseSession(&session);
    say("the session is closed");
    TEEC_FinalizeContext(&context);
    return r == TEEC_SUCCESS && std::strcmp(back, sent) == 0;
}

bool shut_down(Demo &d)
{
    const bool clean = d.device->shutdown() && d.device->processes().empty();
    d.device.reset();
    say(clean ? "the device is shut down, no process of it is left" : "a process of the device is left");
    return clean;
}

struct Step {
    const char *what;
    bool (*run)(Demo &);
};

constexpr Step steps[] = {
    {"boot the device", boot_device},
    {"a session on the echo TA", echo_session},
    {"secure storage across a reboot", demo::secure_storage},
    {"shut the device down", shut_down},
};

}  // namespace

int main()
{
    char tmpl[] = "/tmp/vk_demo_XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    Demo demo{tmpl, nullptr};
    int status = 0;
    for (const Step &s : steps) {
        say("== %s", s.what);
        if (!s.run(demo)) {
            say("step failed: %s", s.what);
            status = 1;
            break;
        }
    }
    if (demo.device)
        demo.device->shutdown();
    demo.device.reset();
    std::error_code ec;
    std::filesystem::remove_all(demo.dir, ec);
    return status;
}
