/*
 * Sends the storage TA's commands from the normal world. A Session opens in its constructor and
 * closes in its destructor; store, read, rename and list go through call, which lays out the
 * strings as temporary memory parameters and invokes the TA. The command numbers and the order of
 * parameters must match what the TA expects.
 */
#include "storage_ta_client.h"

#include <algorithm>
#include <sstream>

namespace storage_ta {
namespace {

enum : uint32_t { cmd_store = 0, cmd_read = 1, cmd_rename = 2, cmd_list = 3 };
// 65536 bytes; a longer record or list comes back as an error, not cut short.
constexpr size_t out_max = 64 * 1024;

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
    // A session that failed to open must not be closed.
    if (open_)
        TEEC_CloseSession(&session_);
}

TEEC_Result Session::call(uint32_t command, const std::vector<std::string> &inputs, std::string *output)
{
    TEEC_Operation op{};
    uint32_t types[TEEC_CONFIG_PAYLOAD_REF_COUNT] = {TEEC_NONE, TEEC_NONE, TEEC_NONE, TEEC_NONE};
    size_t i = 0;
    for (; i < inputs.size(); ++i) {
        types[i] = TEEC_MEMREF_TEMP_INPUT;
        op.params[i].tmpref = {const_cast<char *>(inputs[i].data()), inputs[i].size()};
    }
    // i is now the slot after the inputs: 1 for read, 0 for list. Inputs and output together must
    // fit in the four slots.
    if (output != nullptr) {
        output->assign(out_max, '\0');
        types[i] = TEEC_MEMREF_TEMP_OUTPUT;
        op.params[i].tmpref = {output->data(), output->size()};
    }
    op.paramTypes = TEEC_PARAM_TYPES(types[0], types[1], types[2], types[3]);
    uint32_t origin = 0;
    const TEEC_Result r = TEEC_InvokeCommand(&session_, command, &op, &origin);
    // size now holds what the TA reported, and min keeps a larger claim from padding the string. A
    // failure leaves output empty.
    if (output != nullptr)
        output->resize(r == TEEC_SUCCESS ? std::min(op.params[i].tmpref.size, output->size()) : 0);
    return r;
}

TEEC_Result Session::store(const std::string &name, const std::string &data)
{
    return call(cmd_store, {name, data}, nullptr);
}

std::optional<std::string> Session::read(const std::string &name, TEEC_Result *result)
{
    std::string data;
    const TEEC_Result r = call(cmd_read, {name}, &data);
    if (result != nullptr)
        *result = r;
    // An empty record gives an empty string, not nullopt.
    return r == TEEC_SUCCESS ? std::optional(data) : std::nullopt;
}

TEEC_Result Session::rename(const std::string &from, const std::string &to)
{
    return call(cmd_rename, {from, to}, nullptr);
}

std::optional<std::vector<std::string>> Session::list()
{
    std::string text;
    if (call(cmd_list, {}, &text) != TEEC_SUCCESS)
        return std::nullopt;
    std::vector<std::string> names;
    std::istringstream lines(text);
    // Names end in a newline, so "a\nb\n" gives a and b with no empty entry after them.
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace storage_ta
