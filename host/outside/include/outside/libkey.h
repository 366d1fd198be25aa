// The key library: the client half of the key service "TZ_key", as the gate
// and the storage server call it. Each call finds "TZ_key" in the start
// environment; key calls take a key buffer of the service for the call and
// give it back, wiped, before they return.
#pragma once

#include <cstdint>

extern "C" {

// Hands the boot page at pa (size bytes) to the key service. 0 once the
// service has taken it; negative on failure (the service's refusal, or -2000
// minus the IPC error code; -2 without "TZ_key").
int vk_seckey_init(uint64_t pa, uint32_t size);

// The key of that id into key[0, len). 0 when the service gave a key of
// exactly len bytes; -2 for an id the service names no key for (or refuses
// this caller), -22 for a key of another length, else as above.
int sst_get_key(uint32_t key_id, uint8_t *key, uint32_t len);

// The key the service derives for a name of name_len (1..4096) bytes into
// key; *key_len holds the room on entry and the key's length on return. 0;
// -22 for a bad name length or too little room, else as above.
int sst_derive_key(const uint8_t *name, uint32_t name_len, uint8_t *key, uint32_t *key_len);
}
