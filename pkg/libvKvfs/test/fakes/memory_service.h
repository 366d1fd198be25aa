// A "memory_client(_ns)" mapping service for tests. Each chunk (physical
// address, order) is a dataspace of its own, made on first request, so the
// test can see the same bytes the client mapped.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server_thread.h"

namespace svc_fakes {

class Memory_service : public plat::Server_object {
public:
    struct Request {
        uint32_t opcode;
        uint64_t pa;  // opcode 0
        uint32_t flags;
        uint32_t order;
    };

    explicit Memory_service(const std::string &name);
    ~Memory_service() override;
    int dispatch(uintptr_t, plat::Msg_stream &ios) override;

    // Refuses (label -22) the map request of chunk number k (0-based), once.
    void refuse_chunk(unsigned k);
    std::vector<Request> requests();
    // The test's own view of the chunk at pa with that order.
    uint8_t *view(uint64_t pa, uint32_t order);

private:
    struct Chunk {
        plat::Cap ds;
        uint8_t *view;
    };
    Chunk &chunk(uint64_t pa, uint32_t order);

    std::mutex lock_;
    std::map<std::pair<uint64_t, uint32_t>, Chunk> chunks_;
    std::vector<Request> requests_;
    std::vector<uint64_t> tokens_;
    int refuse_at_ = -1;
    unsigned mapped_ = 0;
    Server_thread server_;
};

}  // namespace svc_fakes
