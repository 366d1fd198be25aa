/*
 * Prepares a device directory under /tmp, writes a configuration and a start script into it for
 * each run, boots a board from them and follows the client through its console lines. The
 * directory lives as long as the object, while a board lives only from run to stop, so a later run
 * finds what an earlier one left.
 */
#include "device_run.h"

#include "board/start_description.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace storage_test {
namespace {

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Device_run::Device_run(Device_programs programs) : programs_(std::move(programs))
{
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/storage_device_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::filesystem::create_directory(dir_ / "rom");
    for (const char *f : {"log.crt", "sst.partition_for_hyp_face"})
        std::filesystem::copy_file(programs_.rom_dir + "/" + f, dir_ / "rom" / f);
}

Device_run::~Device_run()
{
    stop(false);
    std::filesystem::remove_all(dir_);
}

void Device_run::stop(bool print_console)
{
    // Without a board there is nothing to end, so the destructor may follow an explicit stop.
    if (!device_)
        return;
    if (print_console)
        for (const std::string &l : device_->console().lines())
            std::printf("console| %s\n", l.c_str());
    device_->shutdown();
    device_.reset();
}

bool Device_run::seen(const std::string &text)
{
    return device_->console().wait_for(text, patience);
}

bool Device_run::run(const std::string &name, const std::string &program, const std::string &args,
                     const std::vector<std::string> &caps, const std::string &conf_extra)
{
    std::ofstream conf(dir_ / "device.conf");
    conf << "ram 0x40000000 0x10000000\nsecure 0x4e000000 0x2000000\nboot_page 0x4e000000\n"
            "queue_memory 0x44000000 0x30000\nqueue_irq 77\nlog_level 3\n"
         << conf_extra << "program kernite " << programs_.kernite << "\nprogram portico " << programs_.portico
         << "\nprogram blockstore " << programs_.blockstore << "\nprogram " << name << " " << program << "\n";
    // Closed here so that the whole text is on disk before boot reads it.
    conf.close();
    std::string start;
    for (const char *b : {"kernite", "portico", "blockstore"})
        start += read_text(programs_.start_dir + "/" + b + ".txt");
    // With name "c" and args "p read" this gives "next c 60 p read"; the cap lines after it belong
    // to the same block.
    start += "next " + name + " " + std::to_string(client_irq) + (args.empty() ? "" : " " + args) +
             "\ncap icu board:icu\ncap TZ_msg msg\ncap TZ_vfs vfs\ncap TZ_sem board:TZ_sem\n"
             "cap memory_client_ns board:memory_client_ns\n";
    for (const std::string &c : caps)
        start += "cap " + c + "\n";
    start += read_text(programs_.start_dir + "/signals.txt");
    // The temporary stream closes at the end of this statement, before the boot.
    std::ofstream(dir_ / "start.txt") << board::served_only(start);
    std::string error;
    device_ = board::Board::boot(dir_ / "device.conf", error);
    if (!device_) {
        std::printf("boot: %s\n", error.c_str());
        return false;
    }
    // The chain fixes the order: the interrupt is raised only once the client has reported and the
    // normal world is up. Each wait has its own patience.
    return seen(name + ": report 0") && device_->boot_normal_world(patience) &&
           device_->raise_irq(client_irq) && seen(name + ": done");
}

}  // namespace storage_test
