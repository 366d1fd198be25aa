/* A normal-world program written for the GlobalPlatform TEE Client API and
 * nothing else: it opens a session on the echo TA, invokes it with a value
 * and a buffer, prints what came back and closes the session. */
#include <stdio.h>
#include <string.h>

#include <tee_client_api.h>

static const TEEC_UUID echo_ta = {
    0x5ce0c432, 0x0ab0, 0x40e5, {0xa0, 0x56, 0x78, 0x2c, 0xa0, 0xe6, 0xab, 0xa2}};

int main(void)
{
    TEEC_Context context;
    TEEC_Session session;
    TEEC_Operation op;
    uint32_t origin;
    char text[] = "normal world";

    TEEC_Result r = TEEC_InitializeContext(NULL, &context);
    if (r != TEEC_SUCCESS) {
        printf("TEEC_InitializeContext: 0x%x\n", r);
        return 1;
    }
    r = TEEC_OpenSession(&context, &session, &echo_ta, TEEC_LOGIN_PUBLIC, NULL, NULL, &origin);
    if (r != TEEC_SUCCESS) {
        printf("TEEC_OpenSession: 0x%x origin %u\n", r, origin);
        TEEC_FinalizeContext(&context);
        return 1;
    }
    memset(&op, 0, sizeof op);
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_MEMREF_TEMP_INOUT, TEEC_NONE, TEEC_NONE);
    op.params[0].value.a = 41;
    op.params[0].value.b = 1;
    op.params[1].tmpref.buffer = text;
    op.params[1].tmpref.size = strlen(text);
    r = TEEC_InvokeCommand(&session, 1, &op, &origin);
    if (r == TEEC_SUCCESS) {
        printf("value %u %u\n", op.params[0].value.a, op.params[0].value.b);
        printf("buffer %.*s\n", (int)op.params[1].tmpref.size, text);
    } else {
        printf("TEEC_InvokeCommand: 0x%x origin %u\n", r, origin);
    }
    TEEC_CloseSession(&session);
    TEEC_FinalizeContext(&context);
    return r == TEEC_SUCCESS ? 0 : 1;
}
