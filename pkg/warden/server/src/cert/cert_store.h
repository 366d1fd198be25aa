// The certificates the security manager trusts, loaded once from the
// read-only "rom/" file set and looked up by the SHA-256 of their DER bytes,
// which is what a TA image's trailer names.
#pragma once

#include <cstdint>

#include "cert/cert_entry.h"

inline constexpr uint32_t cert_lookup_rows = 32;
// A custom key file: a u32 little-endian length, then that many DER bytes.
inline constexpr uint32_t custom_key_min = 4;
inline constexpr uint32_t custom_key_max = 2048;

namespace cert_paths {
inline constexpr const char *ca = "rom/ca.cert";
inline constexpr const char *cycle_time = "rom/cycle_time_cert.cert";
}  // namespace cert_paths

struct Cert_store {
    Cert_entry rows[cert_lookup_rows];  // the only rows a lookup searches
    Cert_entry ca;
    Cert_entry cycle_time;
    bool loaded = false;
};

// The store, made and loaded on first use (a row whose file is missing or
// malformed stays empty; the store counts as loaded all the same).
Cert_store *get_cert_store();
// Forgets the store: the next get_cert_store loads "rom/" again.
void free_cert_store();

// Loads the certificate of a "rom/" file into entry as kind. 0 also when the
// file is shorter than 4 bytes or a custom key's length is out of range or
// longer than the file (the entry then stays empty); -1 for a null entry or
// an empty path; the failing helper's or parser's code otherwise.
int load_cert_by_path(Cert_entry *entry, const char *path, uint32_t kind);

// A copy of the first lookup row whose SHA-256 equals hash. 0; -1 for a
// length other than 32, null arguments, an unloaded store or no match; -2
// without memory.
int find_cert_by_hash(const Cert_store *store, const uint8_t *hash, uint32_t len, Cert_entry *out);
