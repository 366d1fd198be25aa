/*
 * Parses one complete configuration and checks the resulting fields, then breaks that same text
 * one piece at a time and checks the exact error. The string good is shared by both halves: the
 * refusal test copies it, swaps one piece and expects no configuration. Since the expected
 * messages carry line numbers and depend on the neighbouring address ranges, a change to good has
 * to be carried into the table.
 */
#include "board/device_config.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

// The ranges depend on one another: RAM runs from 0x40000000 to 0x44000000, its upper 32 MiB from
// 0x42000000 is secure and holds the boot page, and the queue memory (0x41000000 to 0x41030000)
// and the pool (0x41100000 to 0x41500000) lie apart in the lower half.
const std::string good = "ram 0x40000000 0x4000000   # two units\n"
                         "secure 0x42000000 0x2000000\n"
                         "boot_page 0x42000000\n"
                         "queue_memory 0x41000000 0x30000\n"
                         "queue_irq 77\n"
                         "feature_flags 0x420\n"
                         "rpmb_mode 1\n"
                         "preloader_key_status 1\n"
                         "rpmb_blocks 0x800\n"
                         "rpmb_max_write 4\n"
                         "log_level 3\n"
                         "log_masked 1\n"
                         "platform_word 0x4000\n"
                         "boot_flags 0xc0\n"
                         "chip_hw_code 0x1234\n"
                         "psn 0102030405060708090a0b0c0d0e0f1011121314\n"
                         "capmgr ba37cfb1-d8bf-11e7-b42e-060400ef5315 1\n"
                         "program echo bin/echo\n"
                         "program other /abs/other\n"
                         "shm_pool 0x41100000 0x400000\n"
                         "file_header_label 4c6162656c2d37\n";

TEST(Device_config, ReadsEveryKey)
{
    std::string error;
    auto c = parse_device_config(good, "/dev_dir", error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->ram.base, 0x40000000u);
    EXPECT_EQ(c->ram.size, 0x4000000u);
    ASSERT_EQ(c->secure.size(), 1u);
    EXPECT_EQ(c->boot_page, 0x42000000u);
    EXPECT_EQ(c->queue_memory.size, 0x30000u);
    EXPECT_EQ(c->shm_pool.base, 0x41100000u);
    EXPECT_EQ(c->shm_pool.size, 0x400000u);
    EXPECT_EQ(c->queue_irq, 77);
    EXPECT_EQ(c->feature_flags, 0x420u);
    EXPECT_EQ(c->preloader_key_status, 1u);
    EXPECT_EQ(c->rpmb_blocks, 0x800u);
    EXPECT_EQ(c->rpmb_max_write, 4u);
    EXPECT_EQ(c->log_level, 3u);
    EXPECT_TRUE(c->log_masked);
    EXPECT_EQ(c->platform_word, 0x4000u);
    EXPECT_EQ(c->boot_flags, 0xc0u);
    EXPECT_EQ(c->psn.size(), 20u);
    ASSERT_EQ(c->capmgr.size(), 1u);
    EXPECT_EQ(c->capmgr[0].uuid.time_low, 0xba37cfb1u);
    EXPECT_EQ(c->capmgr[0].uuid.time_mid, 0xd8bfu);
    EXPECT_EQ(c->capmgr[0].uuid.time_hi_and_version, 0x11e7u);
    // The fourth UUID group, b42e, is stored as bytes, so its first byte is 0xb4; the three groups
    // before it are read as numbers.
    EXPECT_EQ(c->capmgr[0].uuid.clock_seq_and_node[0], 0xb4u);
    // A relative program path is joined to the directory passed as second argument; an absolute
    // one is kept.
    EXPECT_EQ(c->programs.at("echo"), "/dev_dir/bin/echo");
    EXPECT_EQ(c->programs.at("other"), "/abs/other");
    ASSERT_TRUE(c->file_header_label);
    EXPECT_EQ(std::string(c->file_header_label->begin(), c->file_header_label->end()), "Label-7");
}

// The first occurrence of replace in good gives way to with. An empty with deletes the piece but
// leaves its newline, so later lines keep their numbers.
struct Bad_case {
    std::string replace, with;
    std::string error;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Bad_case; a failing case is then shown by its expected error.
void PrintTo(const Bad_case &c, std::ostream *os)
{
    *os << c.error;
}

class Refused_configs : public testing::TestWithParam<Bad_case> {};

TEST_P(Refused_configs, NameTheLine)
{
    const Bad_case &b = GetParam();
    std::string text = good;
    size_t at = text.find(b.replace);
    // Without this stop, a piece that no longer occurs in good would pass npos to replace, which
    // throws.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, b.replace.size(), b.with);
    std::string error;
    EXPECT_FALSE(parse_device_config(text, "/d", error));
    EXPECT_EQ(error, b.error);
}

// The address range rules report no line number. RAM at 0x41000000 is off the 32 MiB grid, and
// 0x7FE000000 + 0x4000000 = 0x802000000 passes 2^35 = 0x800000000. A secure range at 0x43000000
// would end at 0x45000000, beyond RAM. Queue memory at 0x41fff000 ends at 0x4202f000, inside the
// secure range. The pool is tried off a page boundary, over the queue memory, running into secure
// memory (0x41f00000 + 0x400000 = 0x42300000) and with size 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused_configs,
    testing::Values(
        Bad_case{"queue_irq 77", "queue_irq 77 78", "line 5: 'queue_irq' takes 1 value(s)"},
        Bad_case{"queue_irq 77", "queue_irq 1024", "line 5: bad interrupt number '1024'"},
        Bad_case{"feature_flags 0x420", "feature_flag 0x420", "line 6: unknown key 'feature_flag'"},
        Bad_case{"rpmb_mode 1", "rpmb_mode 0x100000000", "line 7: bad number '0x100000000'"},
        Bad_case{"rpmb_mode 1", "rpmb_mode -1", "line 7: bad number '-1'"},
        Bad_case{"rpmb_blocks 0x800", "rpmb_blocks 0x10001", "line 9: bad number '0x10001'"},
        Bad_case{"rpmb_max_write 4", "rpmb_max_write 0", "line 10: '0' is not a count"},
        Bad_case{"log_level 3", "log_level 8", "line 11: bad number '8'"},
        Bad_case{"platform_word 0x4000", "ram 0 0x2000000", "line 13: 'ram' given twice"},
        Bad_case{"psn 0102030405060708090a0b0c0d0e0f1011121314", "psn 010", "line 16: bad hex bytes '010'"},
        Bad_case{"capmgr ba37cfb1-d8bf", "capmgr ba37cfb1_d8bf",
                 "line 17: bad UUID 'ba37cfb1_d8bf-11e7-b42e-060400ef5315'"},
        Bad_case{"program echo", "program ../echo", "line 18: bad program name '../echo'"},
        Bad_case{"program other", "program echo", "line 19: program 'echo' given twice"},
        Bad_case{"ram 0x40000000 0x4000000", "ram 0x41000000 0x4000000",
                 "ram must be whole 32 MiB units below 2^35"},
        Bad_case{"ram 0x40000000 0x4000000", "ram 0x7FE000000 0x4000000",
                 "ram must be whole 32 MiB units below 2^35"},
        Bad_case{"secure 0x42000000 0x2000000", "secure 0x43000000 0x2000000",
                 "a secure range must be whole pages of RAM"},
        Bad_case{"boot_page 0x42000000", "boot_page 0x40000000",
                 "boot_page must be a page of a secure range"},
        Bad_case{"queue_memory 0x41000000", "queue_memory 0x41fff000",
                 "queue_memory must be at least three pages of non-secure RAM"},
        Bad_case{"shm_pool 0x41100000", "shm_pool 0x41100800",
                 "shm_pool must be whole pages of non-secure RAM beside the queue memory"},
        Bad_case{"shm_pool 0x41100000", "shm_pool 0x41020000",
                 "shm_pool must be whole pages of non-secure RAM beside the queue memory"},
        Bad_case{"shm_pool 0x41100000", "shm_pool 0x41f00000",
                 "shm_pool must be whole pages of non-secure RAM beside the queue memory"},
        Bad_case{"shm_pool 0x41100000 0x400000", "shm_pool 0x41100000 0",
                 "shm_pool must be whole pages of non-secure RAM beside the queue memory"},
        // The label is a secret: its bad value is not repeated.
        Bad_case{"file_header_label 4c6162656c2d37", "file_header_label 4c6162656c2d",
                 "line 21: the file header label must be 7 hex bytes"},
        Bad_case{"file_header_label 4c6162656c2d37", "file_header_label 4c6162656c2d3738",
                 "line 21: the file header label must be 7 hex bytes"},
        Bad_case{"ram 0x40000000 0x4000000", "", "no 'ram'"}));

}  // namespace
