#include "storage_ta_client.h"

#include <algorithm>
#include <sstream>

namespace storage_ta {
namespace {

enum : uint32_t { cmd_store = 0, cmd_read = 1, cmd_rename = 2, cmd_list = 3 };
constexpr size_t out_max = 64 * 1024;

TEEC_TempMemoryReference input(const std::string &s)
{
    return {const_cast<char *>(s.data()), s.size()};
}

}  // namespace

const TEEC_UUID uuid = {0x7e57a000, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa1}};

Session::Session(TEEC_Context &context)
{
    uint32_t origin = 0;
    result_ = TEEC_OpenSession(&context, &session_, &uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
    open_ = result_ == TEEC_SUCCESS;
}

Session::~Session()
{
    if (open_)
        TEEC_CloseSession(&session_);
}

TEEC_Result Session::store(const std::string &name, const std::string &data)
{
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = input(name);
    op.params[1].tmpref = input(data);
    uint32_t origin = 0;
    return TEEC_InvokeCommand(&session_, cmd_store, &op, &origin);
}

std::optional<std::string> Session::read(const std::string &name, TEEC_Result *result)
{
    std::string data(out_max, '\0');
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = input(name);
    op.params[1].tmpref = {data.data(), data.size()};
    uint32_t origin = 0;
    const TEEC_Result r = TEEC_InvokeCommand(&session_, cmd_read, &op, &origin);
    if (result != nullptr)
        *result = r;
    if (r != TEEC_SUCCESS)
        return std::nullopt;
    data.resize(std::min(op.params[1].tmpref.size, data.size()));
    return data;
}

TEEC_Result Session::rename(const std::string &from, const std::string &to)
{
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INPUT, TEEC_MEMREF_TEMP_INPUT, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = input(from);
    op.params[1].tmpref = input(to);
    uint32_t origin = 0;
    return TEEC_InvokeCommand(&session_, cmd_rename, &op, &origin);
}

std::optional<std::vector<std::string>> Session::list()
{
    std::string text(out_max, '\0');
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {text.data(), text.size()};
    uint32_t origin = 0;
    if (TEEC_InvokeCommand(&session_, cmd_list, &op, &origin) != TEEC_SUCCESS)
        return std::nullopt;
    text.resize(std::min(op.params[0].tmpref.size, text.size()));
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace storage_ta
