#include "board/default_device.h"

#include <sys/stat.h>

#include <fstream>

#include "board/device_config.h"
#include "default_device_text.h"
#include "warden/ta_install.h"

namespace board {
namespace {

namespace fs = std::filesystem;

bool write_text(const fs::path &file, const char *text)
{
    std::ofstream out(file, std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// The build's signed TA images, copied into the normal world's files where
// the security manager finds system TAs: the device's own copies, which may
// be changed or replaced like any installed image.
bool install_tas(const fs::path &sandbox, std::error_code &ec)
{
    ::mkdir(sandbox.c_str(), 0700);
    const fs::path to = sandbox / fs::path(ta_install::system_root).relative_path();
    fs::create_directories(to, ec);
    if (ec || !fs::is_directory(default_ta_dir, ec))
        return !ec;
    for (const fs::directory_entry &image : fs::directory_iterator(default_ta_dir, ec))
        if (!fs::copy_file(image.path(), to / image.path().filename(), fs::copy_options::overwrite_existing,
                           ec))
            return false;
    return !ec;
}

}  // namespace

bool write_default_device(const fs::path &dir, std::string &error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!write_text(dir / device_files::config, default_device_conf) ||
        !write_text(dir / device_files::start, default_start_description)) {
        error = "cannot write the default device into " + dir.string();
        return false;
    }
    const fs::path rom = dir / device_files::rom;
    if (!fs::exists(rom, ec)) {
        if (fs::is_directory(default_rom_dir, ec))
            fs::create_directory_symlink(default_rom_dir, rom, ec);
        else
            fs::create_directory(rom, ec);
    }
    if (ec) {
        error = "cannot make " + rom.string() + ": " + ec.message();
        return false;
    }
    if (!install_tas(dir / device_files::sandbox, ec)) {
        error = "cannot install the TA images: " + ec.message();
        return false;
    }
    return true;
}

}  // namespace board
