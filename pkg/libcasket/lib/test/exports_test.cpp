// libcasket.so exports exactly the file library's interface, each name with
// the linkage it is known by, and nothing of the libraries inside it. This
// test links the shared library itself: it loads in a program that has no
// storage client and leaves it unbound.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "casket/casket.h"

namespace {

// Names with C linkage.
const char *const c_functions[] = {
    "f_init_fs", "f_fs_constructor", "f_close_fs", "fs_close_private", "start_with", "l2_get_huk_by_name",
    "l2_get_huk", "l2_get_rotinfo", "l2_get_km4_rotinfo", "fs_init_private",
    // Encrypted files.
    "f_open_with_mode", "f_open", "f_close", "f_is_append", "f_error", "f_clearerr", "f_set_error",
    "interior_update_file_header", "f_read", "f_write", "f_lseek", "f_move", "f_tell", "f_size", "f_eof",
    "f_truncate", "f_cut", "f_copy", "f_rename", "f_unlink", "f_mkdir", "f_rmdir", "f_opendir", "f_exist",
    "f_stat", "f_readdir", "f_closedir", "f_get_proinfo_path",
    // Names and the second layer.
    "file_cipher_init", "change_path_to_cipher_path", "in_sst_cipher_data", "in_sst_decipher_data", "fc_open",
    "fc_unlink", "fc_exist", "fc_rename", "fc_read", "fc_write", "fc_truncate", "fc_cut", "fc_error",
    "fc_move", "fc_lseek", "fc_tell", "fc_close", "fc_size", "fc_eof",
    // The stream layer.
    "f_fopen", "f_fclose", "f_fread", "f_fwrite", "f_fseek", "f_ftell", "f_fgetc", "f_fgets", "f_feof",
    "f_fputs", "f_fflush", "f_ferror",
    // The platform-named families.
    "vk_pf_ts_error", "vk_pf_ts_open", "vk_pf_ts_rename", "vk_pf_ts_read", "vk_pf_ts_write", "vk_pf_ts_lseek",
    "vk_pf_ts_tell", "vk_pf_ts_close", "vk_pf_ts_size", "vk_pf_ts_eof", "vk_pf_ts_unlink",
    "vk_pf_ts_truncate", "vk_pf_ts_exist", "vk_pf_ts_mkdir", "vk_pf_ts_rmdir", "vk_pf_ts_cp_error",
    "vk_pf_ts_cp_open", "vk_pf_ts_cp_rename", "vk_pf_ts_cp_read", "vk_pf_ts_cp_write", "vk_pf_ts_cp_lseek",
    "vk_pf_ts_cp_tell", "vk_pf_ts_cp_close", "vk_pf_ts_cp_size", "vk_pf_ts_cp_eof", "vk_pf_ts_cp_unlink",
    "vk_pf_ts_cp_truncate", "vk_pf_ts_cp_exist",
    // The POSIX-like family.
    "wrap_open", "wrap_creat", "wrap_close", "wrap_read", "wrap_write", "wrap_lseek", "wrap_remove",
    "wrap_mkdir", "wrap_fopen", "wrap_fclose", "wrap_fread", "wrap_fwrite", "wrap_fseek", "wrap_fgetc",
    "wrap_ftell", "wrap_access", "wrap_opendir", "wrap_closedir"};

// Names with C++ linkage: the name encoded with its parameter types.
const char *const cxx_functions[] = {
    "_Z22l2_get_rotinfo_by_namePKcPhj",      // (const char *, u8 *, u32)
    "_Z26l2_get_km4_rotinfo_by_namePKcPhj",  // (const char *, u8 *, u32)
    "_Z11fc_write_chihj",                    // (int, u8, u32)
};

// The defined dynamic symbols of the library: name -> nm's type letter.
std::set<std::string> exported(char kind)
{
    std::set<std::string> names;
    FILE *pipe = popen("nm -D --defined-only " LIBCASKET, "r");
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name && (kind == 0 || type[0] == kind))
            names.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return names;
}

TEST(Exports, ExactlyTheInterfaceWithItsLinkage)
{
    std::set<std::string> functions(std::begin(c_functions), std::end(c_functions));
    functions.insert(std::begin(cxx_functions), std::end(cxx_functions));
    EXPECT_EQ(exported('T'), functions);
    EXPECT_EQ(exported('B'), std::set<std::string>{"g_cipherContext"});
    EXPECT_EQ(exported(0).size(), functions.size() + 1);
}

TEST(Exports, AProgramWithoutAStorageClientLoadsItUnbound)
{
    EXPECT_EQ(f_init_fs(nullptr), 1);
    EXPECT_EQ(f_open("x", 0), -1);
    EXPECT_EQ(fc_write_ch(3, 0, 0), 0);
    uint8_t buf[48];
    EXPECT_EQ(l2_get_rotinfo_by_name("sst_client", buf, 47), -22);
    EXPECT_EQ(start_with("/L2/a", "/L2/"), 1);
}

}  // namespace
