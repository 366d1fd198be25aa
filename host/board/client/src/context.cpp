// Contexts: one connection to a device's TEE driver each.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "context_state.h"
#include "tee_driver/driver_protocol.h"

namespace {

// The driver's socket of the device named: its directory, or the socket
// itself; none named is the environment's device, else the default one.
std::string driver_socket(const char *name)
{
    if (name == nullptr)
        name = std::getenv(tee_driver::device_variable);
    std::string path = name != nullptr && *name != '\0' ? name : tee_driver::default_device_dir;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        path += std::string("/") + tee_driver::socket_name;
    return path;
}

}  // namespace

extern "C" TEEC_Result TEEC_InitializeContext(const char *name, TEEC_Context *context)
{
    if (context == nullptr)
        return TEEC_ERROR_BAD_PARAMETERS;
    context->imp = nullptr;
    return teec_context_state::connect(driver_socket(name), &context->imp);
}

extern "C" void TEEC_FinalizeContext(TEEC_Context *context)
{
    if (context == nullptr)
        return;
    delete context->imp;
    context->imp = nullptr;
}
