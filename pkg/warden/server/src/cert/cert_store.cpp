/*
 * Loads the certificates under "rom/" into one store for the process and finds them by SHA-256.
 * The first request for the store creates it and fills the CA, the cycle-time certificate and the
 * table's rows; later requests return the same object. Each file is mapped, its certificate bytes
 * are located and test-parsed, and a copy with its hash goes into the entry. Lookups hand out
 * copies, so a verification does not depend on the store's lifetime.
 */
#include "cert/cert_store.h"

#include <cstring>
#include <new>
#include <string>

#include "cert/x509_utils.h"
#include "crypto_helpers.h"
#include "util/dataspace_helpers.h"
#include "util/file_helpers.h"
#include "util/string_helpers.h"
#include "vklog/log.h"
#include "vkbytes/byte_order.h"

namespace {

// The lookup rows loaded from "rom/". A per-TA row's file is named after the
// TA it is bound to: "rom/<its UUID text>.cert".
struct Cert_row {
    // Index into the store's rows. The table starts at 1, so loading leaves row 0 alone.
    uint32_t row;
    uint32_t kind;
    const char *name;  // custom key: the file in "rom/"; per-TA: the TA's UUID text
};
constexpr Cert_row cert_rows[] = {
    {1, CERT_CUSTOM_KEY, "key_custom0"},
    {2, CERT_CUSTOM_KEY, "key_custom1"},
    {3, CERT_CUSTOM_KEY, "key_custom2"},
    {4, CERT_CUSTOM_KEY, "key_custom3"},
    {5, CERT_PER_TA, "93feffccd8ca11e796c7c7a21acb4932"},  // FP_DRIVE
    {6, CERT_PER_TA, "0102030405060708090a0b0c0d0e0f10"},  // VKAGENT
    {7, CERT_PER_TA, "08010203000000000000000000000000"},
    {8, CERT_PER_TA, "d91f322ad5a441d5955110eda3272fc0"},  // KM_KEY_MANAGER
};

Cert_store *store_instance = nullptr;

void load_row(Cert_store &store, const Cert_row &r)
{
    Cert_entry &entry = store.rows[r.row];
    if (r.kind == CERT_CUSTOM_KEY) {
        load_cert_by_path(&entry, (std::string("rom/") + r.name).c_str(), r.kind);
        return;
    }
    Tee_uuid uuid{};
    tee_uuid_from_text(r.name, std::strlen(r.name), &uuid);
    // The kind is compared too, because a load can return 0 and leave the entry as it was. Only a
    // row that really holds its certificate gets bound to the TA.
    if (load_cert_by_path(&entry, (std::string("rom/") + r.name + ".cert").c_str(), r.kind) == 0 &&
        entry.kind == r.kind)
        entry.bound_uuid = uuid;
}

// The certificate bytes of a "rom/" file of size bytes at data; false when
// the file holds none that may be loaded.
bool certificate_bytes(const uint8_t *data, uint32_t size, uint32_t kind, const char *path,
                       const uint8_t **der, uint32_t *der_size)
{
    // Keeps the four-byte read inside the file and size - 4 below from wrapping round.
    if (size < 4)
        return false;
    if (kind != CERT_CUSTOM_KEY) {
        *der = data;
        *der_size = size;
        return true;
    }
    // Custom key files start with a little-endian length word. In a 600-byte file it may name at
    // most 596 bytes; if it names fewer, the rest is ignored.
    const uint32_t n = vkbytes::load_le32(data);
    if (n < custom_key_min || n > custom_key_max)
        return false;
    if (n > size - 4) {
        // The length word may not take the parse past the file.
        vk_pf_log_err_at("load_cert_by_path", "%s: length %u > %u bytes in the file\n", path, n, size - 4);
        return false;
    }
    *der = data + 4;
    *der_size = n;
    return true;
}

}  // namespace

void clear_cert_entry(Cert_entry *entry)
{
    // Assigning a fresh entry replaces the DER vector along with the fixed fields.
    if (entry != nullptr)
        *entry = Cert_entry{};
}

Cert_store *get_cert_store()
{
    if (store_instance == nullptr)
        store_instance = new (std::nothrow) Cert_store;
    Cert_store *store = store_instance;
    if (store == nullptr || store->loaded)
        return store;
    load_cert_by_path(&store->ca, cert_paths::ca, CERT_CA);
    load_cert_by_path(&store->cycle_time, cert_paths::cycle_time, CERT_CA);
    for (const Cert_row &r : cert_rows)
        load_row(*store, r);
    // Set even when some files failed to load, so they are not tried again on each call. Their
    // entries stay empty.
    store->loaded = true;
    return store;
}

void free_cert_store()
{
    // Pointers handed out by get_cert_store are dangling after this; the next request builds and
    // loads a new store.
    delete store_instance;
    store_instance = nullptr;
}

// Returns 0 or the failing step's error. A file whose size or length word is refused also gives 0
// with the entry unchanged, so callers must look at the entry itself.
int load_cert_by_path(Cert_entry *entry, const char *path, uint32_t kind)
{
    if (entry == nullptr || str_is_empty(path))
        return -1;
    plat::Cap ds = plat::invalid_cap;
    int err = read_rom_file_ds(path, &ds);
    if (err != 0) {
        vk_pf_log_err("read cert failed !\n");
        return err;
    }
    void *va = nullptr;
    uint32_t size = 0;
    Region_holder region;
    err = attach_dataspace(&ds, &va, &size, &region);
    if (err != 0) {
        vk_pf_log_err("attach dataspace failed !\n");
        free_memory(ds);
        return err;
    }
    const uint8_t *der = nullptr;
    uint32_t der_size = 0;
    if (certificate_bytes(static_cast<const uint8_t *>(va), size, kind, path, &der, &der_size)) {
        psX509Cert_t *cert = nullptr;
        // The parse only proves that the bytes are a certificate. Its result is dropped at once,
        // and the store keeps the DER.
        err = parse_cert_x509(&cert, false, der, der_size);
        psX509FreeCert(cert);
        if (err != 0) {
            vk_pf_log_err("Failed to parse %s, err:%d.\n", path, err);
        } else {
            // Filled in a local and moved over at the end, so a failed hash leaves the caller's
            // entry untouched.
            Cert_entry loaded;
            loaded.der.assign(der, der + der_size);
            uint32_t hash_len = sizeof loaded.hash;
            err = vk_digest(VK_DIGEST_SHA256, der, der_size, loaded.hash, &hash_len);
            if (err != 0) {
                vk_pf_log_err("Calculate hash failed !\n");
            } else {
                loaded.hash_len = hash_len;
                loaded.kind = kind;
                *entry = std::move(loaded);
            }
        }
    }
    // The mapping goes before the memory behind it. der points into that mapping, which is why the
    // bytes were copied above.
    region.reset();
    free_memory(ds);
    return err;
}

int find_cert_by_hash(const Cert_store *store, const uint8_t *hash, uint32_t len, Cert_entry *out)
{
    if (store == nullptr || hash == nullptr || len != cert_hash_size || out == nullptr || !store->loaded)
        return -1;
    for (const Cert_entry &row : store->rows) {
        // An empty row has hash length 0 and so cannot match, not even a hash of all zeros.
        if (row.hash_len != cert_hash_size || std::memcmp(row.hash, hash, cert_hash_size) != 0)
            continue;
        if (row.der.empty())
            return -1;
        // Copying the DER allocates; running out of memory is reported as -2, apart from the -1
        // for not found.
        try {
            *out = row;
        } catch (const std::bad_alloc &) {
            return -2;
        }
        return 0;
    }
    return -1;
}
