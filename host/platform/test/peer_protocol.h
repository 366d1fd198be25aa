// Requests the test peer program serves on its "svc" gate.
#pragma once

#include <cstdint>

namespace peer {

inline constexpr int label = 0x5100;

enum Op : uint32_t {
    echo = 1,        // words -> the same words
    use_items = 2,   // items {gate, ds}: ds[4] = ds[0] + 1, then calls the gate {ds[0]} and answers its label
    crash = 3,       // dies in the middle of the call
    no_reply = 4,    // never answers
    env_report = 5,  // {name...} -> {cap valid for name, args, aux 0xf0 words, extra words}
    smc = 6,         // {fn, a1, a2} -> monitor call on a new object; label = result, MR0..MR8
    keep_gate = 7,   // item {gate}: stored
    call_kept = 8,   // calls the stored gate; label = its label or -2000 - error
    swap_ds = 9,     // item {ds}: released; answers with a fresh ds item of 4096 + n bytes
    exit_now = 10,   // exits with status word 0 without answering
    kernel_words = 11,  // -> {log-control word, platform word}
    make = 12,          // {factory_makes bit} -> label of making one through its factory (then released)
    alloc = 13,         // {bytes} -> mem_alloc's result; the dataspace is kept
    give_back = 14,     // releases the kept dataspaces
};

// Answer of the gate the test hands to use_items.
inline constexpr int gate_answer = 77;

}  // namespace peer
