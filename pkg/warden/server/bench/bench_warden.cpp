// A "VSD" query for a signed 1 MiB image, the whole way: the image read from
// the normal world through the file-system client and the normal world's
// agent, the trailer, the certificate and its CA, the signature and the
// counter in RPMB. Against it, in the same run and in alternating rounds, the
// floor of any verification: SHA-256 of the image and one RSA-2048
// verification with the crypto library. (The file service's own cost through
// the gate's rings is bench_vfs's.)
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
#include "os_random_monitor.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/kernel.h"
#include "platform/kernel_page.h"
#include "server_thread.h"
#include "ta_sign/ta_signer.h"
#include "test_device.h"
#include "verify/verify_strategy.h"
#include "vkbench/rounds.h"
#include "vkrpmb/rpmb_memory.h"
#include "vkvfs/window.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t image_body = 1024 * 1024;
constexpr int rounds = 21;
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
    vktest::Os_random_monitor monitor;
    plat::set_local_kernel(&monitor);
    svc_fakes::Test_device device;
    device.gate().give_window(vkvfs::window_min);
    rpmb_memory::reset(1024);
    plat::local_kernel_page().set_platform_word(platform_word::counter_check);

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
    write_file(device.sandbox() / (path + 1), *image);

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
    const std::vector<double> ms = vkbench::alternating_medians({timed(query), timed(floor)}, rounds);
    rsa_key_bytes_free(&key);
    std::printf("verify_1mib_ms %.3f\n", ms[0]);
    std::printf("verify_floor_ms %.3f\n", ms[1]);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::remove_all(device.sandbox(), ignored);
    plat::set_local_kernel(nullptr);
    return 0;
}
