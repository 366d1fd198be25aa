// vk_ta_image: turns a TA's shared object into a TA image.
//
//   vk_ta_image --uuid <8-4-4-4-12> [--type n] [--flags n] [--rpmb n]
//               [--ipc-buf n] [--driver-id n] [--log-tag text] <object> <image>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ta_image/ta_image.h"

namespace {

// end must reach 36, the 32 digits and four dashes. %n adds nothing to sscanf's count, so 11 is
// the three leading fields plus eight bytes. u may be partly filled when the text is refused.
bool parse_uuid(const char *text, TEE_UUID &u)
{
    unsigned c[8];
    int end = 0;
    if (std::strlen(text) != 36 ||
        std::sscanf(text, "%8x-%4hx-%4hx-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &u.timeLow, &u.timeMid,
                    &u.timeHiAndVersion, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7],
                    &end) != 11 ||
        end != 36)
        return false;
    // %2x stores a whole unsigned, hence the detour through c.
    for (int i = 0; i < 8; ++i)
        u.clockSeqAndNode[i] = static_cast<uint8_t>(c[i]);
    return true;
}

// Base 0 goes by the prefix: "16", "0x10" and "020" each give 16. An empty text or one with
// trailing characters, such as "12k", is refused, though out has been written by then.
bool parse_number(const char *text, uint32_t &out)
{
    char *end;
    unsigned long v = std::strtoul(text, &end, 0);
    out = static_cast<uint32_t>(v);
    return *text && !*end && v <= 0xFFFFFFFFul;
}

int usage()
{
    std::fprintf(stderr, "usage: vk_ta_image --uuid <uuid> [--type n] [--flags n] [--rpmb n] [--ipc-buf n] "
                         "[--driver-id n] [--log-tag text] <object> <image>\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    VraLoader::ta_manifest m;
    bool have_uuid = false;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Only a leading "--" marks an option. Other arguments are files, first the object and
        // then the image, and may stand between options.
        if (opt.rfind("--", 0) != 0) {
            files.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const char *v = argv[++i];
        bool ok = true;
        if (opt == "--uuid")
            ok = have_uuid = parse_uuid(v, m.uuid);
        else if (opt == "--type")
            ok = parse_number(v, m.ta_type);
        else if (opt == "--flags")
            ok = parse_number(v, m.ta_flags);
        else if (opt == "--rpmb")
            ok = parse_number(v, m.rpmb_size);
        else if (opt == "--ipc-buf")
            ok = parse_number(v, m.ipc_buf_size);
        else if (opt == "--driver-id")
            ok = parse_number(v, m.driver_id);
        else if (opt == "--log-tag" && std::strlen(v) <= sizeof m.log_tag)
            std::memcpy(m.log_tag, v, std::strlen(v));
        else
            ok = false;
        // Unknown options, unreadable values and a log tag longer than its field end up here. A
        // tag may fill the field exactly, with no terminating zero.
        if (!ok)
            return usage();
    }
    if (!have_uuid || files.size() != 2)
        return usage();

    std::ifstream in(files[0], std::ios::binary);
    std::vector<uint8_t> object((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators leave the stream's state alone, so !in reports a failed open and the empty
    // test catches a file that gave no bytes.
    if (!in || object.empty()) {
        std::fprintf(stderr, "vk_ta_image: cannot read %s\n", files[0]);
        return 1;
    }
    auto image = ta_image::make_image(object, m);
    if (!image) {
        std::fprintf(stderr, "vk_ta_image: %s has no manifest room (link it with the TA kit)\n", files[0]);
        return 1;
    }
    // Opened only now, so that an object without room leaves an existing output file untouched.
    std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image->data()), static_cast<std::streamsize>(image->size()));
    // Flushing here brings out write errors that the destructor would swallow.
    if (!out.flush()) {
        std::fprintf(stderr, "vk_ta_image: cannot write %s\n", files[1]);
        return 1;
    }
    return 0;
}
