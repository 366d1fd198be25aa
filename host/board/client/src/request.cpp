/*
 * Translates an operation into a request block and the answer back into the operation. build plans
 * each parameter, which reserves and fills staging memory where needed, then writes the block and
 * lists the ranges to move; run sends them and passes each parameter to write_back. The plans in
 * params_ link the two halves, recording where the bytes lie and where outputs must go. A Request
 * serves for one build and one run, in that order, and session reads the block after that. The
 * pieces it took stay reserved until it is destroyed.
 */
#include "request.h"

#include <cstring>

#include "optee_msg.h"
#include "vkbytes/byte_order.h"

namespace teec {
namespace {

uint32_t param_type(uint32_t types, uint32_t i)
{
    // Each type takes four bits, the first parameter lowest: for types 0x61, index 0 gives 1
    // (value input) and index 1 gives 6 (temporary output).
    return (types >> (4 * i)) & 0xF;
}

bool is_value(uint32_t type)
{
    return type >= TEEC_VALUE_INPUT && type <= TEEC_VALUE_INOUT;
}

// Memory references travel as temporary memory of the block, by direction.
uint64_t tmem_attr(bool input, bool output)
{
    // Input alone gives 0x9, output alone 0xA and both 0xB.
    return msg::attr_tmem_input + (input && output ? 2 : output ? 1 : 0);
}

}  // namespace

std::array<uint8_t, 16> uuid_octets(const TEEC_UUID &u)
{
    std::array<uint8_t, 16> o{};
    // The integer fields go out most significant byte first, whatever the host's order: timeLow
    // 0x12345678 becomes 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        o[i] = static_cast<uint8_t>(u.timeLow >> (24 - 8 * i));
    o[4] = static_cast<uint8_t>(u.timeMid >> 8);
    o[5] = static_cast<uint8_t>(u.timeMid);
    o[6] = static_cast<uint8_t>(u.timeHiAndVersion >> 8);
    o[7] = static_cast<uint8_t>(u.timeHiAndVersion);
    std::memcpy(&o[8], u.clockSeqAndNode, 8);
    return o;
}

Request::~Request()
{
    // This runs after failed builds too, so a refusal halfway through the parameters leaks no
    // pieces. It changes the context's allocator, so the lock must still be held here.
    for (uint32_t offset : taken_)
        c_.give_back(offset);
}

std::optional<uint32_t> Request::take(size_t n)
{
    const auto offset = c_.take(n);
    if (offset)
        taken_.push_back(*offset);
    return offset;
}

TEEC_Result Request::plan_temporary(uint32_t type, const TEEC_TempMemoryReference &t, Param &out)
{
    // A range carries its length in 32 bits, so a larger size could not be described to the
    // driver.
    if (t.size > UINT32_MAX)
        return TEEC_ERROR_BAD_PARAMETERS;
    const bool input = type != TEEC_MEMREF_TEMP_OUTPUT;
    out.output = type != TEEC_MEMREF_TEMP_INPUT;
    out.attr = tmem_attr(input, out.output);
    out.b = t.size;
    if (t.buffer == nullptr)
        return TEEC_SUCCESS;  // a null reference: no memory, only a size
    const auto offset = take(t.size);
    if (!offset)
        return TEEC_ERROR_OUT_OF_MEMORY;
    // A null reference never gets here: in_area stays false and no range is listed for it, yet its
    // size still travels in b and is updated by write_back.
    out.in_area = true;
    out.staging = *offset;
    out.size = t.size;
    out.copy_back = out.output ? static_cast<uint8_t *>(t.buffer) : nullptr;
    // Output-only memory is zeroed so that bytes left by an earlier request neither reach the pool
    // nor return to the caller as output.
    if (input)
        std::memcpy(c_.at(*offset), t.buffer, t.size);
    else
        std::memset(c_.at(*offset), 0, t.size);
    out.a = c_.pool_address(*offset);
    return TEEC_SUCCESS;
}

TEEC_Result Request::plan_registered(uint32_t type, const TEEC_RegisteredMemoryReference &m, Param &out)
{
    const TEEC_SharedMemory *shm = m.parent;
    // The block's offset has a meaning only in the staging area of the context that reserved it,
    // so memory of another context is refused.
    if (shm == nullptr || shm->imp.context == nullptr || shm->imp.context->imp != &c_)
        return TEEC_ERROR_BAD_PARAMETERS;
    const size_t reserved = shm->imp.reserved;
    size_t offset = 0;
    size_t size = reserved;
    bool input = (shm->flags & TEEC_MEM_INPUT) != 0;
    bool output = (shm->flags & TEEC_MEM_OUTPUT) != 0;
    if (type != TEEC_MEMREF_WHOLE) {
        const bool wants_input = type != TEEC_MEMREF_PARTIAL_OUTPUT;
        const bool wants_output = type != TEEC_MEMREF_PARTIAL_INPUT;
        // Testing the offset first keeps the subtraction from wrapping. With 4096 bytes reserved,
        // offset 4000 and size 200, only 96 bytes remain and the reference is refused.
        if ((wants_input && !input) || (wants_output && !output) || m.offset > reserved ||
            m.size > reserved - m.offset)
            return TEEC_ERROR_BAD_PARAMETERS;
        input = wants_input;
        output = wants_output;
        offset = m.offset;
        size = m.size;
    }
    if (!input && !output)
        return TEEC_ERROR_BAD_PARAMETERS;
    out.attr = tmem_attr(input, output);
    out.output = output;
    out.in_area = true;
    out.staging = static_cast<uint32_t>(shm->imp.offset + offset);
    out.size = size;
    out.a = c_.pool_address(out.staging);
    out.b = size;
    // The buffer of an allocated block is the staging memory itself, so nothing is copied and
    // copy_back stays null.
    if (!shm->imp.allocated) {
        // The caller's memory, mirrored in the area for this request.
        if (size != 0)
            std::memcpy(c_.at(out.staging), static_cast<const uint8_t *>(shm->buffer) + offset, size);
        out.copy_back = output ? static_cast<uint8_t *>(shm->buffer) + offset : nullptr;
    }
    return TEEC_SUCCESS;
}

TEEC_Result Request::plan(uint32_t type, const TEEC_Parameter &p, Param &out)
{
    out.type = type;
    switch (type) {
    case TEEC_NONE:
        return TEEC_SUCCESS;
    case TEEC_VALUE_INPUT:
    case TEEC_VALUE_OUTPUT:
    case TEEC_VALUE_INOUT:
        // Value types serve as attributes unchanged: TEEC_VALUE_INPUT and attr_value_input are
        // both 1.
        out.attr = type;
        out.a = p.value.a;
        out.b = p.value.b;
        return TEEC_SUCCESS;
    case TEEC_MEMREF_TEMP_INPUT:
    case TEEC_MEMREF_TEMP_OUTPUT:
    case TEEC_MEMREF_TEMP_INOUT:
        return plan_temporary(type, p.tmpref, out);
    case TEEC_MEMREF_WHOLE:
    case TEEC_MEMREF_PARTIAL_INPUT:
    case TEEC_MEMREF_PARTIAL_OUTPUT:
    case TEEC_MEMREF_PARTIAL_INOUT:
        return plan_registered(type, p.memref, out);
    default:
        return TEEC_ERROR_BAD_PARAMETERS;
    }
}

TEEC_Result Request::build(uint32_t cmd, uint32_t func, uint32_t session, const Open_header *open,
                           TEEC_Operation *op)
{
    op_ = op;
    // The open request's two parameters come first, so the operation's parameter i sits at index
    // fixed_ + i, here and in write_back.
    fixed_ = open ? 2 : 0;
    const uint32_t count = fixed_ + (op ? TEEC_CONFIG_PAYLOAD_REF_COUNT : 0);
    if (op) {
        op->started = 1;
        for (uint32_t i = 0; i < TEEC_CONFIG_PAYLOAD_REF_COUNT; ++i)
            if (const TEEC_Result r = plan(param_type(op->paramTypes, i), op->params[i], params_[i]);
                r != TEEC_SUCCESS)
                return r;
    }
    // An open with an operation has 6 parameters and takes 32 + 6 * 32 = 224 bytes, an invoke with
    // one 160, a close only the 32-byte header.
    block_size_ = msg::header_size + count * msg::param_size;
    const auto block = take(block_size_);
    if (!block)
        return TEEC_ERROR_OUT_OF_MEMORY;
    block_ = *block;
    uint8_t *b = c_.at(block_);
    std::memset(b, 0, block_size_);
    vkbytes::store_le32(b + msg::off_cmd, cmd);
    vkbytes::store_le32(b + msg::off_func, func);
    vkbytes::store_le32(b + msg::off_session, session);
    // What the block says until the secure side writes its result: a request
    // lost on the way never reads as a success.
    vkbytes::store_le32(b + msg::off_ret, TEEC_ERROR_COMMUNICATION);
    vkbytes::store_le32(b + msg::off_ret_origin, TEEC_ORIGIN_COMMS);
    vkbytes::store_le32(b + msg::off_num_params, count);
    if (open) {
        uint8_t *ta = b + msg::param_offset(0);
        uint8_t *client = b + msg::param_offset(1);
        vkbytes::store_le64(ta + msg::off_attr, msg::attr_value_input | msg::attr_meta);
        // The 16 octets fill the a and b fields, bytes 8 to 23 of the parameter, which leaves c
        // free for the login of the client parameter.
        std::memcpy(ta + msg::off_a, open->ta.data(), open->ta.size());
        vkbytes::store_le64(client + msg::off_attr, msg::attr_value_input | msg::attr_meta);
        std::memcpy(client + msg::off_a, open->client.data(), open->client.size());
        vkbytes::store_le64(client + msg::off_c, open->login);
    }
    // The block is marked out because the result, the session and the parameter sizes come back in
    // it.
    ranges_.push_back({block_, block_size_, true});
    for (uint32_t i = 0; op && i < TEEC_CONFIG_PAYLOAD_REF_COUNT; ++i) {
        const Param &p = params_[i];
        uint8_t *e = b + msg::param_offset(fixed_ + i);
        vkbytes::store_le64(e + msg::off_attr, p.attr);
        vkbytes::store_le64(e + msg::off_a, p.a);
        vkbytes::store_le64(e + msg::off_b, p.b);
        if (p.in_area)
            ranges_.push_back({p.staging, static_cast<uint32_t>(p.size), p.output});
    }
    return TEEC_SUCCESS;
}

void Request::write_back(const Param &plan, uint32_t index, TEEC_Parameter &p) const
{
    const uint8_t *e = c_.at(block_) + msg::param_offset(fixed_ + index);
    if (is_value(plan.type)) {
        if (plan.type != TEEC_VALUE_INPUT) {
            p.value.a = static_cast<uint32_t>(vkbytes::load_le64(e + msg::off_a));
            p.value.b = static_cast<uint32_t>(vkbytes::load_le64(e + msg::off_b));
        }
        return;
    }
    if (!plan.output)
        return;
    // The size the TA wrote, or (a short buffer) the size it needs.
    const uint64_t reported = vkbytes::load_le64(e + msg::off_b);
    // A reported size above the buffer's copies nothing but is still stored below: a 64-byte
    // buffer and a reported 100 leave the buffer alone and set size to 100. The bound also keeps
    // the copy inside both buffers.
    if (plan.copy_back && reported != 0 && reported <= plan.size)
        std::memcpy(plan.copy_back, c_.at(plan.staging), reported);
    // The parameter is a union, so the type decides which member's size is written.
    if (plan.type >= TEEC_MEMREF_TEMP_INPUT && plan.type <= TEEC_MEMREF_TEMP_INOUT)
        p.tmpref.size = reported;
    else
        p.memref.size = reported;
}

TEEC_Result Request::run(uint32_t *origin)
{
    const uint8_t *b = c_.at(block_);
    // Either the exchange failed, or the block still carries the origin that build put there. In
    // both cases the operation is left untouched.
    if (!c_.transact(block_, block_size_, ranges_) ||
        vkbytes::load_le32(b + msg::off_ret_origin) == TEEC_ORIGIN_COMMS) {
        *origin = TEEC_ORIGIN_COMMS;
        return TEEC_ERROR_COMMUNICATION;
    }
    // Outputs are written back whatever the result code is, so that a short-buffer answer can
    // deliver the size it needs.
    for (uint32_t i = 0; op_ && i < TEEC_CONFIG_PAYLOAD_REF_COUNT; ++i)
        write_back(params_[i], i, op_->params[i]);
    *origin = vkbytes::load_le32(b + msg::off_ret_origin);
    return vkbytes::load_le32(b + msg::off_ret);
}

uint32_t Request::session() const
{
    // The block still holds the session given to build until the answer arrives, so this is read
    // after a successful run.
    return vkbytes::load_le32(c_.at(block_) + msg::off_session);
}

}  // namespace teec
