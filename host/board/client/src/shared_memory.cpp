// Shared memory: allocated memory lies in the context's staging area itself;
// registered memory is the caller's, mirrored in the area around each request
// that uses it.
#include <cstring>

#include "context_state.h"

namespace {

// Gives registered and allocated memory alike a block of the context's staging area, through one
// routine that validates, takes and clears the block. The context's lock guards the area while a
// block is taken or returned. Release works from what was recorded in the caller's struct, so that
// record must stay untouched until then.
constexpr uint32_t known_flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;

TEEC_Result reserve(TEEC_Context *context, TEEC_SharedMemory *shm, bool allocated)
{
    // A registered block may have a null buffer if its size is zero.
    if (context == nullptr || context->imp == nullptr || shm == nullptr || (shm->flags & ~known_flags) != 0 ||
        (!allocated && shm->buffer == nullptr && shm->size != 0))
        return TEEC_ERROR_BAD_PARAMETERS;
    if (shm->size > TEEC_CONFIG_SHAREDMEM_MAX_SIZE)
        return TEEC_ERROR_OUT_OF_MEMORY;
    teec_context_state &c = *context->imp;
    std::lock_guard g(c.lock);
    const auto offset = c.take(shm->size);
    if (!offset)
        return TEEC_ERROR_OUT_OF_MEMORY;
    std::memset(c.at(*offset), 0, shm->size);
    shm->imp.context = context;
    shm->imp.offset = *offset;
    shm->imp.reserved = shm->size;
    shm->imp.allocated = allocated;
    if (allocated)
        shm->buffer = c.at(*offset);
    return TEEC_SUCCESS;
}

}  // namespace

extern "C" TEEC_Result TEEC_RegisterSharedMemory(TEEC_Context *context, TEEC_SharedMemory *shm)
{
    return reserve(context, shm, false);
}

extern "C" TEEC_Result TEEC_AllocateSharedMemory(TEEC_Context *context, TEEC_SharedMemory *shm)
{
    return reserve(context, shm, true);
}

extern "C" void TEEC_ReleaseSharedMemory(TEEC_SharedMemory *shm)
{
    if (shm == nullptr || shm->imp.context == nullptr || shm->imp.context->imp == nullptr)
        return;
    teec_context_state &c = *shm->imp.context->imp;
    {
        std::lock_guard g(c.lock);
        c.give_back(static_cast<uint32_t>(shm->imp.offset));
    }
    if (shm->imp.allocated) {
        // The pointer led into the block just given back; a registered buffer is the caller's and
        // stays.
        shm->buffer = nullptr;
        shm->size = 0;
    }
    // With its context cleared, a second release returns early.
    shm->imp = {};
}
