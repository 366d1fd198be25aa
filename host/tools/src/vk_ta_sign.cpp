// vk_ta_sign: appends the signed trailer to a TA image.
//
//   vk_ta_sign --key <private key> --cert <certificate DER> --uuid <uuid>
//              [--counter <n>] [--protocol <p>] <image> <signed image>
//
// The UUID is given as 32 hex digits or in the dashed 8-4-4-4-12 form.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ta_sign/ta_signer.h"

namespace {

int usage(const char *why)
{
    std::fprintf(stderr,
                 "vk_ta_sign: %s\n"
                 "usage: vk_ta_sign --key <private key> --cert <certificate DER> --uuid <uuid>\n"
                 "                  [--counter <n>] [--protocol <p>] <image> <signed image>\n",
                 why);
    return 2;
}

// An empty file counts as read and gives an empty vector; for the certificate, sign_image then
// refuses it.
bool read_file(const std::string &path, std::vector<uint8_t> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool parse_uuid(std::string text, Tee_uuid &out)
{
    // Dashes are erased from back to front so that the earlier positions stay valid; 36 characters
    // become 32. Text of another shape goes on unchanged for tee_uuid_from_text to judge.
    if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-')
        for (size_t at : {23, 18, 13, 8})
            text.erase(at, 1);
    return tee_uuid_from_text(text.data(), text.size(), &out);
}

// Base 0 accepts decimal, 0x and octal forms. For the range 0 to 255, "0xFF" gives 255 and "256"
// is refused. out is written even on refusal, so callers use it only after true.
bool parse_number(const std::string &text, long min, long max, long &out)
{
    char *end = nullptr;
    out = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && out >= min && out <= max;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string key_path, cert_path;
    std::vector<std::string> files;
    ta_sign::Options options;
    bool have_uuid = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // With no argument left, a known option matches none of its own branches and reaches the
        // "--" case, which reports the missing value.
        const bool has_value = i + 1 < argc;
        long n = 0;
        if (a == "--key" && has_value) {
            key_path = argv[++i];
        } else if (a == "--cert" && has_value) {
            cert_path = argv[++i];
        } else if (a == "--uuid" && has_value) {
            if (!parse_uuid(argv[++i], options.uuid))
                return usage("the UUID is not 32 hex digits or the dashed form");
            have_uuid = true;
        } else if (a == "--counter" && has_value) {
            if (!parse_number(argv[++i], INT32_MIN, INT32_MAX, n))
                return usage("the counter is not a 32-bit number");
            // The range check has made this cast lossless.
            options.counter = static_cast<int32_t>(n);
        } else if (a == "--protocol" && has_value) {
            if (!parse_number(argv[++i], 0, 255, n))
                return usage("the protocol is not a byte");
            options.protocol = static_cast<uint8_t>(n);
        } else if (a.starts_with("--")) {
            // The temporary string lives until usage has returned, so its c_str() stays valid.
            return usage(("unknown option or missing value: " + a).c_str());
        } else {
            files.push_back(a);
        }
    }
    if (key_path.empty() || cert_path.empty() || !have_uuid || files.size() != 2)
        return usage("--key, --cert, --uuid, an image and an output are needed");

    std::vector<uint8_t> image, key, cert;
    // Pairs each path with the vector that receives its bytes. files[1] is left out, being the
    // output.
    const std::pair<const std::string *, std::vector<uint8_t> *> inputs[] = {
        {&files[0], &image}, {&key_path, &key}, {&cert_path, &cert}};
    for (const auto &[path, out] : inputs)
        if (!read_file(*path, *out)) {
            std::fprintf(stderr, "vk_ta_sign: cannot read %s\n", path->c_str());
            return 1;
        }
    std::string error;
    // The signed image is complete in memory before the output is opened, so a failure here leaves
    // an existing output untouched, and the output may be the input file itself.
    const auto signed_image = ta_sign::sign_image(image, key, cert, options, error);
    if (!signed_image) {
        std::fprintf(stderr, "vk_ta_sign: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(signed_image->data()),
              static_cast<std::streamsize>(signed_image->size()));
    // The last bytes may still sit in the stream's buffer; flushing turns an error in writing them
    // into exit status 1.
    if (!out.flush()) {
        std::fprintf(stderr, "vk_ta_sign: cannot write %s\n", files[1].c_str());
        return 1;
    }
    return 0;
}
