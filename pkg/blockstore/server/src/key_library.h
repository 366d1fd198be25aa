// The key library's calls the storage server makes (the outside library
// over the key service "TZ_key").
#pragma once

#include <cstdint>

extern "C" {

// The key of that id into key[0, len): 0, or a failure.
int sst_get_key(uint32_t key_id, uint8_t *key, uint32_t len);

// The key the service derives for the name: *key_len holds the room on entry
// and the key's length on return. 0, or a failure.
int sst_derive_key(const uint8_t *name, uint32_t name_len, uint8_t *key, uint32_t *key_len);
}
