// CCM streaming: whole-block updates and one final that completes the tag.
// The text total is checked against the length announced in B0.
#include "crypto/symmetric/modes/ccm_steps.h"
#include "vkcrypto/errors.h"
#include "vkcrypto/modes.h"

#include <cstring>

using namespace vkc::ccm;

namespace {

// Processes a message in pieces, starting it on the first update or final call. Updates take
// multiples of 16 bytes and the final call takes the rest, so 40 announced bytes can arrive as 32
// and then 8. The started flag marks byte 0 of the counter as reduced, with the original held in
// saved_flags until the message ends.
constexpr uint32_t kBlock = 16;

int start(psCcmContext *ctx)
{
    if (ctx->started)
        return 0;
    // Flags and length must be read before begin(), which overwrites both with the first counter
    // block.
    const uint8_t flags = ctx->counter[0];
    const uint64_t announced = announced_length(ctx);
    const int rc = begin(ctx);
    if (rc != 0)
        return rc;
    ctx->saved_flags = flags;
    ctx->msg_len = static_cast<uint32_t>(announced);
    ctx->processed = 0;
    ctx->started = 1;
    return 0;
}

void process_blocks(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, Direction dir)
{
    crypt_blocks(ctx, in, out, len / kBlock, dir);
    ctx->processed += len;
}

int update(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, Direction dir)
{
    if (len % kBlock != 0 || (len != 0 && (in == nullptr || out == nullptr)))
        return PS_FAILURE;
    const int rc = start(ctx);
    if (rc != 0)
        return rc;
    // Too much text is refused before any of this piece is processed, and the message stays
    // running.
    if (ctx->processed + len > ctx->msg_len)
        return PS_FAILURE;
    process_blocks(ctx, in, out, len, dir);
    return 0;
}

// A final whose total differs from the announced length ends the message
// without a tag.
int finish(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, Direction dir)
{
    // A missing buffer turns the call into a final without text, whatever len says.
    if (in == nullptr || out == nullptr)
        len = 0;
    const int rc = start(ctx);
    if (rc != 0)
        return rc;
    if (ctx->processed + len != ctx->msg_len) {
        ctx->counter[0] = ctx->saved_flags;
        ctx->started = 0;
        // With mac cleared, psCcmTag() yields zeros instead of an unfinished MAC value.
        std::memset(ctx->mac, 0, kBlock);
        return PS_FAILURE;
    }
    const uint32_t whole = len - len % kBlock;
    process_blocks(ctx, in, out, whole, dir);
    if (whole != len)
        crypt_partial(ctx, in + whole, out + whole, len - whole, dir);
    finish_tag(ctx, ctx->saved_flags);
    ctx->started = 0;
    return 0;
}

}  // namespace

int psCcmEncryptUpdate(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    return update(ctx, in, out, len, Direction::encrypt);
}

int psCcmDecryptUpdate(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    return update(ctx, in, out, len, Direction::decrypt);
}

int psCcmEncryptFinal(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    return finish(ctx, in, out, len, Direction::encrypt);
}

int psCcmDecryptFinal(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    return finish(ctx, in, out, len, Direction::decrypt);
}
