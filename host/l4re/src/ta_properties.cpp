/*
 * Answers a TA's query for its client's identity from one pointer that the runtime sets around
 * session and command calls. The pointer is borrowed, so the identity must stay alive until it is
 * replaced or cleared.
 */
#include "ta_properties.h"

#include <cstring>

namespace l4re {
namespace {

const TEE_Identity *current_client = nullptr;

}  // namespace

void set_current_client(const TEE_Identity *client)
{
    current_client = client;
}

}  // namespace l4re

extern "C" TEE_Result TEE_GetPropertyAsIdentity(TEE_PropSetHandle propsetOrEnumerator, const char *name,
                                                TEE_Identity *value)
{
    if (propsetOrEnumerator != TEE_PROPSET_CURRENT_CLIENT || !name || !value ||
        std::strcmp(name, "gpd.client.identity") != 0 || !l4re::current_client)
        return TEE_ERROR_ITEM_NOT_FOUND;
    *value = *l4re::current_client;
    return TEE_SUCCESS;
}
