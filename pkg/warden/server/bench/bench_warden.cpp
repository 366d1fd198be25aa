// The security manager over the storage server started in this process, its
// RPMB client library and the normal world's emulated RPMB device, in two
// pairs of figures, each pair sampled in alternating rounds:
// - A "VSD" query for a signed 1 MiB image, the whole way: the image read
//   from the normal world through the file-system client and the normal
//   world's agent, the trailer, the certificate and its CA, the signature and
//   the counter in RPMB. Against it the floor of any verification: SHA-256 of
//   the image and one RSA-2048 verification with the crypto library. (The
//   file service's own cost through the gate's rings is bench_vfs's.)
// - One anti-rollback counter raise of a stored TA record, committed to RPMB
//   by the secure store. Against it one authenticated block write through
//   the same accessor the store writes with.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cert/x509_utils.h"
#include "handle/verify_namespace.h"
#include "handle/vsd_protocol.h"
#include "manager/ta_kind.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/kernel_page.h"
#include "server_fixture.h"
#include "server_thread.h"
#include "storage_rig.h"
#include "store/store_state.h"
#include "store/ta_info_store.h"
#include "ta_sign/ta_signer.h"
#include "verify/verify_strategy.h"
#include "vkbench/rounds.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t image_body = 1024 * 1024;
constexpr int verify_rounds = 21;
constexpr int store_rounds = 61;
// The security manager's partition: 1024 blocks, the store's 800 and a
// spare block past them for the plain block write.
const char *const partitions = "sst_l1_secmgr rpmb 100 0 400 rw\n";
constexpr uint32_t spare_block = store_blocks_required;
constexpr const char *package = "com.vktee.loader";

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_warden: %s failed\n", what);
        std::exit(1);
    }
}

Bytes read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    check(static_cast<bool>(in), p.c_str());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &p, const Bytes &data)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main()
{
    plat::local_kernel_page().set_log_word(6u << 2);  // no log lines
    auto &rig = storage_test::Storage_rig::instance();
    storage_test::program_rpmb_key(rig.new_rpmb(0x800, 16));
    rig.set_platform_word(platform_word::counter_check);
    storage_test::Server_fixture storage(partitions);
    check(storage.started() == 0, "storage server start-up");

    // The rom set in a working directory of its own.
    char tmpl[] = "/tmp/bench_warden_XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    const fs::path pki = WARDEN_TEST_PKI;
    fs::create_directory(dir / "rom");
    fs::copy_file(pki / "ca.der", dir / "rom/ca.cert");
    fs::copy_file(pki / "signer.custom", dir / "rom/key_custom0");
    fs::current_path(dir);

    const Tee_uuid uuid{0x0be0c4e5, 0x1f1f, 0x4242, {1, 2, 3, 4, 5, 6, 7, 8}};
    Bytes body(image_body);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i * 131 + 17);
    ta_sign::Options options;
    options.uuid = uuid;
    options.counter = 1;
    std::string error;
    const Bytes cert = read_file(pki / "signer.der");
    const auto image = ta_sign::sign_image(body, read_file(pki / "signer_key.pem"), cert, options, error);
    check(image.has_value(), "signing");
    set_root_selector(root_selector_system);
    char path[ta_path_size];
    check(ta_image_path(TA_SYSTEM, uuid, nullptr, path), "image path");
    write_file(rig.sandbox() / (path + 1), *image);

    Verify_namespace name_space;
    svc_fakes::Server_thread server(vsd::cap_name, &name_space);
    char text[tee_uuid_text_size];
    tee_uuid_to_text(uuid, text);
    const auto query = [&] {
        plat::Msg_stream ios;
        ios.put_u32(vsd::op_query);
        ios.put_string(package, static_cast<uint32_t>(std::strlen(package)));
        ios.put_string(text, tee_uuid_text_digits);
        const plat::Cap slot = plat::cap_alloc();
        plat::set_rcv_cap(slot);
        const plat::Msgtag t = ios.call(plat::env().get_cap(vsd::cap_name), vsd::protocol);
        check(!t.has_error() && t.label() == 0 && ios.item_cap(0) == slot, "query");
        plat::cap_free(slot);
    };

    // The floor: the signed bytes hashed and the signature checked once.
    psX509Cert_t *parsed = nullptr;
    check(parse_cert_x509(&parsed, false, cert.data(), static_cast<uint32_t>(cert.size())) == 0,
          "certificate");
    rsa_key_bytes key{};
    check(get_cert_pubkey(&key, parsed) == 0, "public key");
    psX509FreeCert(parsed);
    const uint32_t signed_len = static_cast<uint32_t>(image->size()) - ta_trailer::signature_size;
    const auto floor = [&] {
        check(rsa_verify_data(VK_RSA_PKCS1_V15_SHA256, key, image->data(), signed_len,
                              image->data() + signed_len, ta_trailer::signature_size) == 0,
              "floor verification");
    };

    // The store, the certificates and the counter's record come up at the
    // first query, which prints its start-up line.
    std::fflush(stdout);
    const int saved_stdout = ::dup(1);
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null_out, 1);
    query();
    std::fflush(stdout);
    ::dup2(saved_stdout, 1);
    ::close(null_out);
    ::close(saved_stdout);
    floor();
    const auto timed = [](const auto &run) {
        return [&run] {
            const auto start = std::chrono::steady_clock::now();
            run();
            return ms_since(start);
        };
    };
    const std::vector<double> ms = vkbench::alternating_medians({timed(query), timed(floor)}, verify_rounds);
    rsa_key_bytes_free(&key);

    // A second TA's record, made by its first counter write; each raise then
    // rewrites that stored record.
    Store_state &store = *get_store_state();
    const Tee_uuid raised{0x0be0c4e6, 0x1f1f, 0x4242, {8, 7, 6, 5, 4, 3, 2, 1}};
    int32_t counter = 1;
    check(write_ta_counter(store, raised, counter) == 0, "first counter write");
    const auto raise = [&] { check(write_ta_counter(store, raised, ++counter) == 0, "counter raise"); };
    std::vector<uint8_t> block(store_block_size);
    const auto block_write = [&] {
        block[0]++;
        check(write_cp_rpmb_blocks(spare_block, block.data(), store_block_size) == 0, "block write");
    };
    const std::vector<double> store_ms =
        vkbench::alternating_medians({timed(raise), timed(block_write)}, store_rounds);
    // What RPMB holds, read by a store of its own.
    Store_state reread;
    int32_t stored = 0;
    check(reread.init_store() == 0 && read_ta_counter(reread, raised, &stored) == 0 && stored == counter,
          "raised counter on RPMB");

    std::printf("verify_1mib_ms %.3f\n", ms[0]);
    std::printf("verify_floor_ms %.3f\n", ms[1]);
    std::printf("counter_raise_ms %.3f\n", store_ms[0]);
    std::printf("rpmb_block_write_ms %.3f\n", store_ms[1]);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
