/*
 * Sends open, invoke and close requests to the loader in this process on behalf of one context.
 * Each Client method has run_block write the block and passes handle_client_request as its
 * delivery, so the result is complete when the method returns.
 */
#include "sessions.h"

#include "client_request.h"
#include "platform/task.h"
#include "ta_registry.h"
#include "tee_session.h"
#include "vra.h"

namespace loader_test {

TEE_UUID sample_uuid(uint8_t last)
{
    return {0x7e57a000, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, last}};
}

Client::Client()
{
    // The pool comes first: the request blocks are written into it.
    rig_with_pool();
    VraMgmt::TEE_InitializeContext(&context_);
}

Client::~Client()
{
    VraMgmt::TEE_FinalizeContext(context_);
}

Block_result Client::open(const TEE_UUID &ta, std::vector<Msg_param> extra)
{
    auto params = open_params(ta);
    // The meta parameters stay in front; the caller's own follow.
    params.insert(params.end(), extra.begin(), extra.end());
    return run_block(VraMgmt::block::cmd_open, 0, 0, params, [this](uint64_t pa, uint32_t size) {
        VraMgmt::handle_client_request(pa, size, context_);
    });
}

Block_result Client::invoke(uint32_t session, uint32_t command, const std::vector<Msg_param> &params)
{
    return run_block(
        VraMgmt::block::cmd_invoke, command, session, params,
        [this](uint64_t pa, uint32_t size) { VraMgmt::handle_client_request(pa, size, context_); });
}

Block_result Client::close(uint32_t session)
{
    return run_block(VraMgmt::block::cmd_close, 0, session, {}, [this](uint64_t pa, uint32_t size) {
        VraMgmt::handle_client_request(pa, size, context_);
    });
}

void Echo_session_test::SetUp()
{
    Block_result o = client.open(echo_uuid);
    ASSERT_EQ(o.ret, TEE_SUCCESS);
    session = o.session;
}

void Echo_session_test::TearDown()
{
    client.close(session);
}

int loaded_pid(const TEE_UUID &uuid)
{
    VraMgmt::vKvra *v = VraMgmt::find_vra(uuid);
    if (!v)
        return 0;
    // The pid is read before the reference from find_vra is given back, as v may not be used after
    // release_vra.
    int pid = plat::task_pid(v->task->task());
    VraMgmt::release_vra(v);
    return pid;
}

}  // namespace loader_test
