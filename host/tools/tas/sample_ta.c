/* The sample TA of the tests and the demo.
 *
 * Commands:
 * 0  answers at once;
 * 1  value output 1 = the sum of the two words of value input 0;
 * 2  echo: a value in-out gets 1 added to each word, a value output gets
 *    {its index, its index inverted}, a memory in-out is inverted, a memory
 *    output receives the first memory input (TEE_ERROR_SHORT_BUFFER with
 *    the size it needs when it is too small);
 * 3  asks the built-in TA test_vra, through a session of its own, for
 *    command 1 with value input 0; value output 1 receives the sum and value
 *    output 2 {result, origin};
 * 4  memory output 0 receives the TEE_Identity of the session's client
 *    (TEE_ERROR_SHORT_BUFFER when it is too small), the result is the
 *    property call's;
 * 5  asks test_vra, through a session of its own, for command 4: memory
 *    output 0 receives what test_vra sees of this TA.
 *
 * Built with one of these definitions it misbehaves:
 * IGNORE_QUIT       TA_DestroyEntryPoint never returns;
 * CRASH_AT_START    TA_CreateEntryPoint crashes;
 * FAIL_OPEN         every open session fails;
 * EXIT_ON_INVOKE    the TA exits in the middle of every command;
 * PANIC_ON_INVOKE   the TA panics in every command;
 * CRASH_ON_INVOKE   the TA crashes (aborts) in every command;
 * HANG_ON_INVOKE    no command ever ends;
 * OUTPUT_TOO_LARGE  a memory output claims 64 bytes more than it was given,
 *                   with success;
 * OUTPUT_OUTSIDE    the buffer slot of memory output 1 is made to point
 *                   outside the buffer. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tee_internal_api.h"

static const TEE_UUID test_vra = {
    0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x80}};

TEE_Result TA_CreateEntryPoint(void)
{
#ifdef CRASH_AT_START
    abort();
#endif
    return TEE_SUCCESS;
}

void TA_DestroyEntryPoint(void)
{
#ifdef IGNORE_QUIT
    for (;;)
        pause();
#endif
}

TEE_Result TA_OpenSessionEntryPoint(uint32_t paramTypes, TEE_Param params[TEE_NUM_PARAMS],
                                    void **sessionContext)
{
    (void)paramTypes;
    (void)params;
    *sessionContext = 0;
#ifdef FAIL_OPEN
    return TEE_ERROR_GENERIC;
#endif
    return TEE_SUCCESS;
}

void TA_CloseSessionEntryPoint(void *sessionContext)
{
    (void)sessionContext;
}

static TEE_Result add(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
    if (TEE_PARAM_TYPE_GET(types, 0) != TEE_PARAM_TYPE_VALUE_INPUT ||
        TEE_PARAM_TYPE_GET(types, 1) != TEE_PARAM_TYPE_VALUE_OUTPUT)
        return TEE_ERROR_BAD_PARAMETERS;
    params[1].value.a = params[0].value.a + params[0].value.b;
    params[1].value.b = 0;
    return TEE_SUCCESS;
}

static TEE_Result echo(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
    const TEE_Param *input = 0;
    TEE_Result r = TEE_SUCCESS;
    for (unsigned i = 0; i < TEE_NUM_PARAMS; ++i) {
        TEE_Param *p = &params[i];
        switch (TEE_PARAM_TYPE_GET(types, i)) {
        case TEE_PARAM_TYPE_VALUE_INOUT:
            p->value.a += 1;
            p->value.b += 1;
            break;
        case TEE_PARAM_TYPE_VALUE_OUTPUT:
            p->value.a = i;
            p->value.b = ~i;
            break;
        case TEE_PARAM_TYPE_MEMREF_INPUT:
            if (!input)
                input = p;
            break;
        case TEE_PARAM_TYPE_MEMREF_INOUT:
            for (size_t k = 0; k < p->memref.size; ++k)
                ((uint8_t *)p->memref.buffer)[k] ^= 0xFF;
            break;
        case TEE_PARAM_TYPE_MEMREF_OUTPUT:
            if (!input)
                break;
            if (p->memref.size < input->memref.size) {
                p->memref.size = input->memref.size;
                r = TEE_ERROR_SHORT_BUFFER;
                break;
            }
            memcpy(p->memref.buffer, input->memref.buffer, input->memref.size);
            p->memref.size = input->memref.size;
#ifdef OUTPUT_TOO_LARGE
            p->memref.size += 64;
#endif
#ifdef OUTPUT_OUTSIDE
            /* The slot lies 8 * i bytes into the buffer, which starts 40
             * bytes before the first memory reference's data. */
            ((uint32_t *)((uint8_t *)input->memref.buffer - 40))[2 * i] = 0x7FFFFFF0u;
#endif
            break;
        default:
            break;
        }
    }
    return r;
}

static TEE_Result ask_test_vra(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
    if (TEE_PARAM_TYPE_GET(types, 0) != TEE_PARAM_TYPE_VALUE_INPUT ||
        TEE_PARAM_TYPE_GET(types, 1) != TEE_PARAM_TYPE_VALUE_OUTPUT ||
        TEE_PARAM_TYPE_GET(types, 2) != TEE_PARAM_TYPE_VALUE_OUTPUT)
        return TEE_ERROR_BAD_PARAMETERS;
    TEE_TASessionHandle s;
    uint32_t origin = 0;
    TEE_Param p[TEE_NUM_PARAMS];
    memset(p, 0, sizeof p);
    TEE_Result r = TEE_OpenTASession(&test_vra, TEE_TIMEOUT_INFINITE, 0, p, &s, &origin);
    if (r == TEE_SUCCESS) {
        p[0].value = params[0].value;
        r = TEE_InvokeTACommand(s, TEE_TIMEOUT_INFINITE, 1,
                                TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
                                                TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE),
                                p, &origin);
        params[1].value = p[1].value;
        TEE_CloseTASession(s);
    }
    params[2].value.a = r;
    params[2].value.b = origin;
    return TEE_SUCCESS;
}

static TEE_Result client_identity(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
    if (TEE_PARAM_TYPE_GET(types, 0) != TEE_PARAM_TYPE_MEMREF_OUTPUT)
        return TEE_ERROR_BAD_PARAMETERS;
    if (params[0].memref.size < sizeof(TEE_Identity)) {
        params[0].memref.size = sizeof(TEE_Identity);
        return TEE_ERROR_SHORT_BUFFER;
    }
    TEE_Identity identity;
    TEE_Result r = TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", &identity);
    if (r != TEE_SUCCESS)
        return r;
    memcpy(params[0].memref.buffer, &identity, sizeof identity);
    params[0].memref.size = sizeof identity;
    return TEE_SUCCESS;
}

static TEE_Result ask_test_vra_identity(uint32_t types, TEE_Param params[TEE_NUM_PARAMS])
{
    if (TEE_PARAM_TYPE_GET(types, 0) != TEE_PARAM_TYPE_MEMREF_OUTPUT)
        return TEE_ERROR_BAD_PARAMETERS;
    TEE_TASessionHandle s;
    TEE_Param p[TEE_NUM_PARAMS];
    memset(p, 0, sizeof p);
    TEE_Result r = TEE_OpenTASession(&test_vra, TEE_TIMEOUT_INFINITE, 0, p, &s, 0);
    if (r != TEE_SUCCESS)
        return r;
    p[0].memref = params[0].memref;
    r = TEE_InvokeTACommand(s, TEE_TIMEOUT_INFINITE, 4,
                            TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_NONE,
                                            TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE),
                            p, 0);
    params[0].memref.size = p[0].memref.size;
    TEE_CloseTASession(s);
    return r;
}

TEE_Result TA_InvokeCommandEntryPoint(void *sessionContext, uint32_t commandID, uint32_t paramTypes,
                                      TEE_Param params[TEE_NUM_PARAMS])
{
    (void)sessionContext;
#ifdef EXIT_ON_INVOKE
    _exit(0);
#endif
#ifdef PANIC_ON_INVOKE
    TEE_Panic(TEE_ERROR_GENERIC);
#endif
#ifdef CRASH_ON_INVOKE
    abort();
#endif
#ifdef HANG_ON_INVOKE
    for (;;)
        pause();
#endif
    switch (commandID) {
    case 0:
        return TEE_SUCCESS;
    case 1:
        return add(paramTypes, params);
    case 2:
        return echo(paramTypes, params);
    case 3:
        return ask_test_vra(paramTypes, params);
    case 4:
        return client_identity(paramTypes, params);
    case 5:
        return ask_test_vra_identity(paramTypes, params);
    default:
        return TEE_ERROR_NOT_SUPPORTED;
    }
}
