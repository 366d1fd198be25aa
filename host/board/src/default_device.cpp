#include "board/default_device.h"

#include <fstream>

#include "board/device_config.h"
#include "default_device_text.h"

namespace board {
namespace {

bool write_text(const std::filesystem::path &file, const char *text)
{
    std::ofstream out(file, std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

bool write_default_device(const std::filesystem::path &dir, std::string &error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!write_text(dir / device_files::config, default_device_conf) ||
        !write_text(dir / device_files::start, default_start_description)) {
        error = "cannot write the default device into " + dir.string();
        return false;
    }
    const std::filesystem::path rom = dir / device_files::rom;
    if (!std::filesystem::exists(rom, ec)) {
        if (std::filesystem::is_directory(default_rom_dir, ec))
            std::filesystem::create_directory_symlink(default_rom_dir, rom, ec);
        else
            std::filesystem::create_directory(rom, ec);
    }
    if (ec)
        error = "cannot make " + rom.string() + ": " + ec.message();
    return !ec;
}

}  // namespace board
