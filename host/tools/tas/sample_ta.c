/* The sample TA of the tests. Command 0 answers at once; command 1 adds the
 * two words of value input 0 into value output 1. Built with one of these
 * definitions it misbehaves:
 * IGNORE_QUIT      TA_DestroyEntryPoint never returns, so the TA never
 *                  quits when asked to;
 * CRASH_AT_START   TA_CreateEntryPoint crashes. */
#include <stdlib.h>
#include <unistd.h>

#include "tee_internal_api.h"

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

TEE_Result TA_OpenSessionEntryPoint(uint32_t paramTypes, TEE_Param params[TEE_NUM_PARAMS], void **sessionContext)
{
    (void)paramTypes;
    (void)params;
    *sessionContext = 0;
    return TEE_SUCCESS;
}

void TA_CloseSessionEntryPoint(void *sessionContext)
{
    (void)sessionContext;
}

TEE_Result TA_InvokeCommandEntryPoint(void *sessionContext, uint32_t commandID, uint32_t paramTypes,
                                      TEE_Param params[TEE_NUM_PARAMS])
{
    (void)sessionContext;
    if (commandID == 0)
        return TEE_SUCCESS;
    if (commandID != 1)
        return TEE_ERROR_NOT_SUPPORTED;
    if (paramTypes != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE,
                                      TEE_PARAM_TYPE_NONE))
        return TEE_ERROR_BAD_PARAMETERS;
    params[1].value.a = params[0].value.a + params[0].value.b;
    params[1].value.b = 0;
    return TEE_SUCCESS;
}
