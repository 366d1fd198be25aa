// The RPMB client library of a device whose security manager has no way to
// its RPMB area yet: every bracket fails to open, so the secure store stays
// unready and nothing is ever reported as stored.
#include "vkrpmb/rpmb.h"

extern "C" {

int rpmb_open(void)
{
    return RPMB_ERR_NO_DEVICE;
}

int rpmb_close(void)
{
    return RPMB_ERR_NOT_OPEN;
}

int rpmb_get_block_space_limit(void)
{
    return RPMB_ERR_NOT_OPEN;
}

int rpmb_get_block_count(void)
{
    return RPMB_ERR_NOT_OPEN;
}

int rpmb_get_key_status(void)
{
    return RPMB_ERR_NOT_OPEN;
}

int rpmb_cp_read_blocks(uint32_t, void *, uint32_t)
{
    return RPMB_ERR_NOT_OPEN;
}

int rpmb_cp_write_blocks(uint32_t, const void *, uint32_t)
{
    return RPMB_ERR_NOT_OPEN;
}
}
