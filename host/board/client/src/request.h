// One request of a context: its block in the staging area in the OP-TEE
// message format, the operation's parameters laid out beside it, and the
// results written back into the operation once the device has answered.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "context_state.h"
#include "tee_client_api.h"

namespace teec {

// The open request's two leading parameters: the TA's UUID, the client's
// identity and login, each UUID as its 16 octets in RFC 4122 order.
struct Open_header {
    std::array<uint8_t, 16> ta;
    std::array<uint8_t, 16> client;
    uint32_t login;
};

std::array<uint8_t, 16> uuid_octets(const TEEC_UUID &u);

class Request {
public:
    // The caller holds the context's lock for the life of the request.
    explicit Request(teec_context_state &context) : c_(context) {}
    ~Request();
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    // Lays the request out; TEEC_SUCCESS, or the API's refusal (nothing is
    // sent then). open: the open request's leading parameters, else null.
    TEEC_Result build(uint32_t cmd, uint32_t func, uint32_t session, const Open_header *open,
                      TEEC_Operation *op);

    // Posts it and waits for the answer. The result and its origin; a request
    // the secure side never wrote its result into is TEEC_ERROR_COMMUNICATION
    // from TEEC_ORIGIN_COMMS. The operation's outputs are written back when
    // the secure side answered.
    TEEC_Result run(uint32_t *origin);

    // The session field of the answered block.
    uint32_t session() const;

private:
    struct Param {
        uint32_t type = TEEC_NONE;
        uint64_t attr = 0;
        uint64_t a = 0;
        uint64_t b = 0;
        // Memory references: the bytes in the staging area, and where the
        // outputs go besides (the caller's buffer, unless it is allocated).
        bool output = false;
        bool in_area = false;
        uint32_t staging = 0;
        size_t size = 0;
        uint8_t *copy_back = nullptr;
    };

    TEEC_Result plan(uint32_t type, const TEEC_Parameter &p, Param &out);
    TEEC_Result plan_temporary(uint32_t type, const TEEC_TempMemoryReference &t, Param &out);
    TEEC_Result plan_registered(uint32_t type, const TEEC_RegisteredMemoryReference &m, Param &out);
    void write_back(const Param &plan, uint32_t index, TEEC_Parameter &p) const;
    std::optional<uint32_t> take(size_t n);

    teec_context_state &c_;
    TEEC_Operation *op_ = nullptr;
    uint32_t fixed_ = 0;  // leading parameters of the open request
    std::array<Param, TEEC_CONFIG_PAYLOAD_REF_COUNT> params_{};
    std::vector<Range> ranges_;
    std::vector<uint32_t> taken_;  // pieces of the area given back at the end
    uint32_t block_ = 0;
    uint32_t block_size_ = 0;
};

}  // namespace teec
