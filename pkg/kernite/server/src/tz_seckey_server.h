// "TZ_key": the boot page's hand-over, key buffers, keys by id, keys derived
// from names, and the wrapped log key's file. One object per client class,
// each on its own gate; all are served by one thread, the only one that
// writes the key table and the buffer table.
#pragma once

#include "client_class.h"
#include "key_buffers.h"
#include "key_table.h"
#include "platform/server.h"

namespace kernite {

class TZ_seckey_server : public plat::Server_object {
public:
    TZ_seckey_server(Client_class cls, Seckey_table &table, Key_buffers &buffers)
        : cls_(cls), table_(table), buffers_(buffers)
    {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    int init(plat::Msg_stream &ios);
    int new_buffer(plat::Msg_stream &ios);
    int get_key(plat::Msg_stream &ios);
    int release_buffer(plat::Msg_stream &ios);
    int derive(plat::Msg_stream &ios);
    Key_owner caller() const;

    const Client_class cls_;
    Seckey_table &table_;
    Key_buffers &buffers_;
};

}  // namespace kernite
