// Every DER reader over truncated and mutated encodings, each copied into a
// buffer of exactly its size: the readers must fail cleanly, leave the cursor
// inside the data, and never read past it (the sanitizer build checks).
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "der_readers.h"

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kSamples[] = {
    // AlgorithmIdentifier sha256WithRSAEncryption, NULL parameters
    {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00},
    // SET { INTEGER 5 }, long-form INTEGER
    {0x31, 0x03, 0x02, 0x01, 0x05},
    {0x02, 0x81, 0x81, 0x00, 0xC3, 0x11, 0x22, 0x33},
    // constructed OCTET STRING chunks (from the length byte)
    {0x80, 0x04, 0x02, 0xAA, 0xBB, 0x04, 0x01, 0xCC, 0x00, 0x00},
    // RSA key BIT STRING with a short modulus
    {0x03, 0x0E, 0x00, 0x30, 0x0B, 0x02, 0x03, 0x00, 0xC3, 0x01, 0x02, 0x04, 0x01, 0x00, 0x01, 0x00},
};

// Runs every reader on buf; checks that a cursor never leaves [start, end].
void read_everything(const Bytes &buf)
{
    const unsigned char *start = buf.data();
    const unsigned char *end = start + buf.size();
    vktest::for_each_der_reader(start, static_cast<uint32_t>(buf.size()), [&](const unsigned char *p) {
        EXPECT_GE(p, start);
        EXPECT_LE(p, end);
    });
}

TEST(AsnFuzz, TruncatedSamples)
{
    for (const Bytes &sample : kSamples) {
        for (size_t cut = 0; cut <= sample.size(); ++cut)
            read_everything(Bytes(sample.begin(), sample.begin() + static_cast<long>(cut)));
    }
}

TEST(AsnFuzz, MutatedSamples)
{
    std::mt19937 rng(31);
    const unsigned char interesting[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0x82, 0x83, 0xFF};
    for (const Bytes &sample : kSamples) {
        for (int round = 0; round < 2000; ++round) {
            Bytes buf = sample;
            int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits; ++e) {
                size_t at = rng() % buf.size();
                buf[at] =
                    rng() % 2 ? interesting[rng() % sizeof(interesting)] : static_cast<unsigned char>(rng());
            }
            buf.resize(1 + rng() % buf.size());
            read_everything(buf);
        }
    }
}

TEST(AsnFuzz, RandomBytes)
{
    std::mt19937 rng(32);
    for (int round = 0; round < 5000; ++round) {
        Bytes buf(rng() % 24);
        for (auto &b : buf)
            b = static_cast<unsigned char>(rng());
        read_everything(buf);
    }
}

}  // namespace
