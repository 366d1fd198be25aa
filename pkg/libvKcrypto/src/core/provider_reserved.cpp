// The reserved entry points of the public-key and key-generation classes.
#include "vkcrypto/provider.h"

int vk_pf_cp_ac_reserved1(void)
{
    return VK_PF_CP_BAD_HANDLE;
}

int vk_pf_cp_ac_reserved2(void)
{
    return VK_PF_CP_BAD_HANDLE;
}

int vk_pf_cp_ac_reserved3(void)
{
    return VK_PF_CP_BAD_HANDLE;
}

int vk_pf_cp_ac_reserved4(void)
{
    return VK_PF_CP_BAD_HANDLE;
}

int vk_pf_cp_kg_reserved1(void)
{
    return VK_PF_CP_BAD_HANDLE;
}
