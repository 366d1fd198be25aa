/*
 * Turns IPC messages into calls on the semaphore table and writes the answers back. dispatch reads
 * the opcode first, hands creation to create, and otherwise reads id and count before it picks the
 * operation. The return value tells whether the message was accepted, while the outcome of a
 * signal, wait or delete travels as a word in the reply.
 */
#include "outside/sem_service.h"

#include <string>

#include "platform/error_codes.h"
#include "platform/ipc.h"

namespace outside {
namespace {

enum Opcode : uint32_t { op_create = 1, op_signal = 2, op_wait = 3, op_delete = 4 };
constexpr unsigned create_header_words = 4;

}  // namespace

int Sem_service::create(plat::Msg_stream &ios)
{
    uint32_t initial = ios.get_u32();
    uint32_t max = ios.get_u32();
    // The name's bytes are rounded up to words: n 5 takes 2, so the message needs 4 + 2 = 6 words.
    uint32_t n = ios.get_u32();
    // The name must have arrived whole: a long name the client could not send is plat::err::invalid.
    if (n > Sem_table::max_name || ios.tag().words() < create_header_words + (n + 3) / 4)
        return plat::err::invalid;
    std::string name(n, '\0');
    ios.get_bytes(name.data(), n);
    auto id = table_.create(name, initial, max);
    if (!id)
        return plat::err::invalid;
    ios.put_u32(*id);
    ios.put_u32(0);
    return 0;
}

int Sem_service::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.label() != 0)
        return plat::err::wrong_protocol;
    uint32_t op = ios.get_u32();
    if (op == op_create)
        return create(ios);
    uint32_t id = ios.get_u32();
    int32_t count = static_cast<int32_t>(ios.get_u32());
    // Holdings are booked on the sender as the platform names it, not on anything the message
    // says.
    Sem_client client = plat::sender_pid();
    switch (op) {
    case op_signal:
        ios.put_u32(table_.signal(id, count, client));
        return 0;
    case op_wait:
        ios.put_u32(table_.wait(id, count, client));
        return 0;
    case op_delete:
        ios.put_u32(table_.remove(id));
        return 0;
    default:
        return plat::err::unsupported;
    }
}

}  // namespace outside
