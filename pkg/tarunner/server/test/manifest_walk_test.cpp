// The manifest walk and the ELF header check on images made by the TA image
// tool, as a table of changes to one TA's image. Every well-formed image is
// also read by readelf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "loader.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/elf_layout.h"
#include "platform/region.h"
#include "platform/runtime_error.h"
#include "ta_image/ta_image.h"
#include "tarunner/elf_image.h"
#include "tarunner/tee_uuid.h"

namespace {

using namespace VraLoader;
namespace elf = plat::elf;
using Bytes = std::vector<uint8_t>;

const elf::Layout &layout = elf::platform_layout;

// tail tells the manifests apart: it is the last UUID byte, the type and the number of 4096-byte
// units in rpmb_size, so 2 gives 8192. tag must fit into log_tag, as it is copied by its own
// length without a NUL.
ta_manifest sample(uint32_t tail, const char *tag)
{
    ta_manifest m;
    m.uuid = {
        0x11223344, 0x5566, 0x7788, {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0, static_cast<uint8_t>(tail)}};
    m.ta_type = tail;
    m.ta_flags = 1;
    m.rpmb_size = 4096 * tail;
    m.ipc_buf_size = 0x2000;
    std::memcpy(m.log_tag, tag, std::strlen(tag));
    return m;
}
const ta_manifest first = sample(1, "first");
const ta_manifest second = sample(2, "second_is_16_ch");

// Builds an element of size bytes whose header claims length bytes; the type comes first, then the
// length, both little-endian. The two sizes may disagree: element(0xE0, 1000, 72) claims 1000
// bytes and has 72. size must be at least 8 to hold the header.
Bytes element(uint32_t type, uint32_t length, size_t size)
{
    Bytes e(size);
    for (int i = 0; i < 4; ++i) {
        e[i] = static_cast<uint8_t>(type >> (8 * i));
        e[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    return e;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Built from first and second above; these globals of one file are initialised in the order they
// are written, so the elements must stay below the manifests.
const Bytes m1 = ta_image::manifest_element(first);
const Bytes m2 = ta_image::manifest_element(second);

// One image of the table in the making.
struct Image {
    Bytes bytes;
    ta_image::Room room;

    // Writes e in place of what the segment held before. The ASSERT leaves only this helper, not
    // the test that called it.
    void elements(const Bytes &e) { ASSERT_TRUE(ta_image::write_segment(bytes, room, e)); }
    uint64_t phdr_at(unsigned i) const
    {
        // Starts at 0 because a 32-bit header fills only the low four bytes. The copy, like put(),
        // relies on a little-endian host.
        uint64_t phoff = 0;
        std::memcpy(&phoff, &bytes[layout.phoff_at], layout.phoff_width);
        return phoff + i * layout.ph_size;
    }
    unsigned phnum() const { return bytes[layout.phnum_at] | bytes[layout.phnum_at + 1] << 8; }
    void put(uint64_t at, uint64_t v, unsigned width) { std::memcpy(&bytes[at], &v, width); }
    // Makes program header i an auxiliary segment over [offset, offset + size).
    void aux(unsigned i, uint64_t offset, uint64_t size)
    {
        // Only the type, offset and file size change; the rest of the header stays as the object
        // had it.
        put(phdr_at(i) + layout.p_type_at, elf::pt_aux, 4);
        put(phdr_at(i) + layout.p_offset_at, offset, layout.p_offset_width);
        put(phdr_at(i) + layout.p_filesz_at, size, layout.p_filesz_width);
    }
    // A program header other than the room's.
    unsigned other_phdr() const
    {
        for (unsigned i = 0; i < phnum(); ++i)
            if (phdr_at(i) != room.phdr_at)
                return i;
        return 0;
    }
    unsigned room_phdr() const { return static_cast<unsigned>((room.phdr_at - phdr_at(0)) / layout.ph_size); }
};

Bytes read_object()
{
    std::ifstream in(VK_TA_OBJECT, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The manifest the loader reads from the image (through a dataspace), or
// the runtime error it refuses the image with.
struct Outcome {
    bool refused = false;
    Manifest_bytes manifest{};
};

// Copies the image into a dataspace and has the loader read it from there. The manifest is encoded
// again so that whole byte arrays can be compared; after a refusal it stays all zero.
Outcome loader_reads(const Bytes &image)
{
    plat::Cap ds = plat::cap_alloc();
    EXPECT_EQ(plat::mem_alloc(image.size(), ds), 0);
    void *addr = nullptr;
    EXPECT_EQ(plat::rm_attach(&addr, image.size(), plat::rm_flags::rw | plat::rm_flags::search_addr, ds), 0);
    std::memcpy(addr, image.data(), image.size());
    plat::rm_detach(addr);
    Outcome o;
    try {
        o.manifest = encode_manifest(read_image_manifest(ds));
    } catch (const plat::Runtime_error &e) {
        // Each refusal must carry this code and text; another kind of exception leaves the
        // function and fails the test.
        EXPECT_EQ(e.code(), -22);
        EXPECT_EQ(e.text(), "not an ELF binary");
        o.refused = true;
    }
    plat::cap_release(ds);
    return o;
}

// readelf's view of the headers: "" when it read them without complaint.
std::string readelf_complaints(const Bytes &image, bool &has_aux)
{
    auto dir = std::filesystem::temp_directory_path();
    std::string file = (dir / ("ta_image_" + std::to_string(::getpid()))).string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before readelf opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    std::string out;
    if (FILE *p = ::popen(("readelf -h -l " + file + " 2>&1").c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        if (::pclose(p) != 0)
            out += "\nreadelf failed";
    }
    std::filesystem::remove(file);
    // readelf has no name for the auxiliary type and prints its distance from the start of the
    // OS-specific range.
    has_aux = out.find("LOOS+0x14") != std::string::npos;
    size_t at = out.find("rror");
    if (at == std::string::npos)
        at = out.find("arning");
    return at == std::string::npos && out.find("readelf failed") == std::string::npos ? "" : out;
}

Manifest_bytes bytes_of(const ta_manifest &m)
{
    Manifest_bytes b{};
    auto e = ta_image::manifest_element(m);
    std::memcpy(b.data(), e.data(), b.size());
    return b;
}

// zero and refused differ: an image without a readable manifest is accepted with all bytes zero,
// while refused means that the loader raised its error.
enum class Expect { first, second, zero, refused, first_40_bytes };

struct Case {
    const char *what;
    // Changes an image that already holds m1, so a build which only touches headers still has a
    // manifest to be found.
    std::function<void(Image &)> build;
    Expect expect;
    bool well_formed;  // readelf must read it
};

const Case cases[] = {
    {"one manifest", [](Image &i) { i.elements(m1); }, Expect::first, true},
    {"no manifest element", [](Image &i) { i.elements({}); }, Expect::zero, true},
    {"two in one segment: the later wins",
     [](Image &i) {
         i.elements(cat({m1, m2}));
     },
     Expect::second, true},
    {"two segments: the later wins",
     [](Image &i) {
         // Zeros up to byte 256 end the first segment's walk at type 0, so m2 is reached only
         // through the second header.
         i.elements(cat({m1, Bytes(256 - m1.size()), m2}));
         i.aux(i.other_phdr(), i.room.offset + 256, 256);
         // Headers count in table order, so the one with the lower index has to cover m1 for m2 to
         // be the later.
         if (i.other_phdr() < i.room_phdr())  // the room's segment must come first
             i.aux(i.room_phdr(), i.room.offset + 256, 256), i.aux(i.other_phdr(), i.room.offset, 256);
     },
     Expect::second, true},
    {"an element of length 0 ends the walk",
     [](Image &i) {
         // m2 starts at byte 8, so a walk that stepped over the bare header would find it and give
         // second.
         i.elements(cat({element(0xE0, 0, 8), m2}));
     },
     Expect::zero, true},
    {"an element of length 0 after a manifest",
     [](Image &i) {
         i.elements(cat({m1, element(0xE0, 0, 8)}));
     },
     Expect::first, true},
    // Read as elements of length 4 and 8, these bytes would reach the manifest.
    {"a length under 8 ends the walk", [](Image &i) { i.elements(cat({element(0x10, 4, 8), {8, 0, 0, 0}, m1})); },
     Expect::zero, true},
    {"a length past the segment ends the walk", [](Image &i) { i.elements(element(0xE0, 1000, 72)); },
     Expect::zero, true},
    {"a manifest element shorter than a manifest is zero-filled",
     [](Image &i) {
         Bytes e(m1.begin(), m1.begin() + 40);
         // The length counts the header too: 40 bytes are 8 of header and 32 of manifest. Setting
         // one byte is enough, as the length of m1 is below 256.
         e[4] = 40;
         i.elements(e);
     },
     Expect::first_40_bytes, true},
    {"type 0 ends the segment even if bytes follow",
     [](Image &i) {
         // The length 8 is valid here, so it is the type alone that stops the walk before m1.
         i.elements(cat({element(0, 8, 8), m1}));
     },
     Expect::zero, true},
    {"other element types are skipped",
     [](Image &i) {
         i.elements(cat({element(0x10, 16, 16), m1}));
     },
     Expect::first, true},
    {"an auxiliary segment of size 0 is skipped",
     [](Image &i) {
         i.elements(m1);
         i.aux(i.room_phdr(), i.room.offset, 0);
     },
     Expect::zero, true},
    {"a segment past the end of the image is not read",
     [](Image &i) {
         i.elements(m1);
         // Starts 100 bytes before the end and claims 512, so 412 of them lie outside the image.
         i.aux(i.room_phdr(), i.bytes.size() - 100, 512);
     },
     Expect::zero, false},
    {"a program header table past the first page",
     [](Image &i) {
         i.elements(m1);
         uint64_t table = i.phdr_at(0), size = uint64_t{i.phnum()} * layout.ph_size;
         i.bytes.resize(std::max<size_t>(i.bytes.size(), header_page_size) + 64, 0);
         uint64_t at = i.bytes.size();
         i.bytes.insert(i.bytes.end(), i.bytes.begin() + static_cast<long>(table),
                        i.bytes.begin() + static_cast<long>(table + size));
         // readelf follows the new offset, while the loader refuses a table that the first page
         // does not hold.
         i.put(layout.phoff_at, at, layout.phoff_width);
     },
     Expect::refused, true},
    {"program header entries too short", [](Image &i) { i.put(layout.phentsize_at, 8, 2); }, Expect::refused,
     false},
    {"another class",
     [](Image &i) { i.bytes[4] = elf::platform_class == elf::class64 ? elf::class32 : elf::class64; },
     Expect::refused, false},
    {"big-endian", [](Image &i) { i.bytes[5] = elf::data_be; }, Expect::refused, false},
    {"another machine", [](Image &i) { i.put(18, elf::platform_machine ^ 1, 2); }, Expect::refused, false},
    {"0x7F 'F' 'L' 'E' passes the check",
     [](Image &i) {
         i.elements(m1);
         std::memcpy(&i.bytes[1], "FLE", 3);
     },
     Expect::first, false},
    {"not the ELF magic", [](Image &i) { i.bytes[2] = 'X'; }, Expect::refused, false},
};

TEST(Manifest_walk, ImagesFromTheTool)
{
    const Bytes object = read_object();
    ASSERT_FALSE(object.empty());
    auto room = ta_image::find_room(object);
    ASSERT_TRUE(room);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image image{object, *room};
        image.elements(m1);
        c.build(image);
        Outcome o = loader_reads(image.bytes);
        Manifest_bytes first_40{};
        std::memcpy(first_40.data(), m1.data(), 40);
        first_40[4] = 40;
        switch (c.expect) {
        case Expect::refused:
            EXPECT_TRUE(o.refused);
            break;
        case Expect::zero:
            // A refused outcome has a zero manifest as well, so the flag must be checked here; in
            // the cases below a refusal would already fail the comparison.
            EXPECT_FALSE(o.refused);
            EXPECT_EQ(o.manifest, Manifest_bytes{});
            break;
        case Expect::first:
            EXPECT_EQ(o.manifest, bytes_of(first));
            break;
        case Expect::second:
            EXPECT_EQ(o.manifest, bytes_of(second));
            break;
        case Expect::first_40_bytes:
            EXPECT_EQ(o.manifest, first_40);
            break;
        }
        if (c.well_formed) {
            bool has_aux = false;
            EXPECT_EQ(readelf_complaints(image.bytes, has_aux), "");
            // Unless the loader is to refuse the image, readelf must also show an auxiliary
            // segment; otherwise the case would say little about the walk.
            EXPECT_TRUE(has_aux || c.expect == Expect::refused);
        }
    }
}

TEST(Manifest_walk, ManifestFieldsAndLogTag)
{
    ta_manifest m = decode_manifest(bytes_of(second));
    EXPECT_TRUE(uuid_equal(m.uuid, second.uuid));
    EXPECT_EQ(m.ta_type, 2u);
    EXPECT_EQ(m.rpmb_size, 8192u);
    EXPECT_EQ(m.ipc_buf_size, 0x2000u);
    EXPECT_EQ(log_tag_of(m), "second_is_16_ch");
    std::memcpy(m.log_tag, "sixteen_chars_xx", 16);
    EXPECT_EQ(log_tag_of(m), "sixteen_chars_xx") << "a full tag has no NUL and is not read past";
    // The hex digits of the fields in order, without dashes; the last byte, 02, is the tail given
    // to sample().
    EXPECT_EQ(std::string(uuid_name(m.uuid).data()), "112233445566778899aabbccddeef002");
}

TEST(Manifest_walk, ObjectWithoutRoomIsRefusedByTheTool)
{
    Bytes object = read_object();
    auto room = ta_image::find_room(object);
    ASSERT_TRUE(room);
    // A note's header is three 4-byte words, so its name starts at byte 12. With the name changed
    // the tool no longer recognises its room and must fail rather than write over other data.
    object[room->offset + 12] = 'X';  // the note's name
    EXPECT_FALSE(ta_image::make_image(object, first));
}

}  // namespace
