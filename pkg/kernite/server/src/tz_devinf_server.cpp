#include "tz_devinf_server.h"

#include "key_errors.h"

namespace kernite {
namespace {

enum Opcode : uint32_t { op_field_b = 1, op_chip_hw_code = 2, op_zero = 3, op_device_data = 4, op_psn = 5 };

// A length word, then the bytes; what passes the reply's end is dropped.
void put_counted(plat::Msg_stream &ios, const uint8_t *bytes, uint32_t n)
{
    ios.put_u32(n);
    ios.put_bytes(bytes, n);
}

}  // namespace

int TZ_devinf_server::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (!table_.ready() || ios.tag().words() == 0)
        return refused;
    const Key_block &k = table_.keys;
    switch (ios.get_u32()) {
    case op_field_b:
        put_counted(ios, k.field_b.data(), k.field_b_len);
        return 0;
    case op_chip_hw_code:
        ios.put_u32(table_.chip_hw_code());
        return 0;
    case op_zero:
        ios.put_u32(0);
        return 0;
    case op_device_data:
        ios.put_bytes(table_.device_data(), device_data_size);
        return 0;
    case op_psn:
        put_counted(ios, k.psn.data(), k.psn_kept_len());
        return 0;
    default:
        return refused;
    }
}

}  // namespace kernite
