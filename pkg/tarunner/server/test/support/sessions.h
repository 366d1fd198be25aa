// Client requests of one normal-world context, handed to the loader of the
// test process as a handler does.
#pragma once

#include <gtest/gtest.h>

#include "nw_client.h"

namespace loader_test {

// UUIDs of the sample TAs (their last octet).
TEE_UUID sample_uuid(uint8_t last);
inline const TEE_UUID echo_uuid = sample_uuid(0x03);

class Client {
public:
    Client();
    ~Client();
    Block_result open(const TEE_UUID &ta, std::vector<Msg_param> extra = {});
    Block_result invoke(uint32_t session, uint32_t command, const std::vector<Msg_param> &params);
    Block_result close(uint32_t session);
    uint32_t context() const { return context_; }

private:
    uint32_t context_;
};

// A test with a session of its own on the sample TA.
class Echo_session_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    Client client;
    uint32_t session = 0;
};

// The process of the loaded TA of uuid (0 when it is not loaded).
int loaded_pid(const TEE_UUID &uuid);

}  // namespace loader_test
