// "TZ_sem": the semaphore service, served by one thread. The caller of a
// request is the process that sent it.
//
//   {1, initial, max, n, name bytes}  -> word 0 id, word 1 result (0)
//   {2, id, count}                    -> word 0: signal answer
//   {3, id, count}                    -> word 0: 0 taken, 3 final, else busy
//   {4, id}                           -> word 0: delete answer
#pragma once

#include "outside/sem_table.h"
#include "platform/server.h"

namespace outside {

class Sem_service final : public plat::Server_object {
public:
    explicit Sem_service(Sem_table &table) : table_(table) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    int create(plat::Msg_stream &ios);
    Sem_table &table_;
};

}  // namespace outside
