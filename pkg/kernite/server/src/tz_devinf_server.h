// "TZ_devinf": device information from the boot data, once the key table is
// built.
#pragma once

#include "key_table.h"
#include "platform/server.h"

namespace kernite {

class TZ_devinf_server : public plat::Server_object {
public:
    explicit TZ_devinf_server(const Seckey_table &table) : table_(table) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    const Seckey_table &table_;
};

}  // namespace kernite
