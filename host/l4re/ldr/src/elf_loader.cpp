/*
 * Starts a program in a new task from the parts an App_model supplies. launch() checks the binary,
 * has the model fill the initial stack, creates the task and thread, has the capabilities mapped,
 * and then turns the stack's contents and the start record into the environment that task_start
 * receives. The stack is thus the meeting point: the model writes names and strings to it, and
 * start_env_of() reads them back. An error at one of these steps ends the launch with an
 * exception.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ldr/app_model.h"
#include "platform/dataspace.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/region.h"
#include "platform/runtime_error.h"
#include "platform/task.h"
#include "tarunner/elf_image.h"

namespace Ldr {
namespace {

const char *const program_name = "l4re";

// The loader binary must be an ELF file of this platform.
void check_binary(plat::Cap binary)
{
    // At most the header page is attached, and less for a smaller file; an empty dataspace is
    // refused before the attach.
    uint64_t n = std::min<uint64_t>(plat::ds_size(binary), VraLoader::header_page_size);
    void *page = nullptr;
    if (n == 0 || plat::rm_attach(&page, n, plat::rm_flags::ro | plat::rm_flags::search_addr, binary) != 0)
        throw plat::Runtime_error(-22, "attach temporary VMA");
    // The verdict is kept so that the page is detached on both paths, before the throw.
    bool ok = VraLoader::is_platform_elf({static_cast<const uint8_t *>(page), static_cast<size_t>(n)});
    plat::rm_detach(page);
    if (!ok)
        throw plat::Runtime_error(-22, "not an ELF binary");
}

// The start environment of the program: the names of the initial capability
// table on the stack, its argument and its start record.
plat::Start_env start_env_of(App_model &m)
{
    plat::Start_env env;
    for (const Stack::Cap_table_entry &e : m.stack().cap_table())
        env.caps.push_back(plat::start_cap_at(e.name, plat::Cap(e.index)));
    env.args = {m.argument()};
    env.env_strings = m.env_strings();
    const Prog_start_info &i = m.start_info();
    env.std_cap(plat::Env_cap::mem_alloc) = i.mem_alloc;
    env.std_cap(plat::Env_cap::factory) = i.factory;
    env.std_cap(plat::Env_cap::rm) = i.rm;
    env.std_cap(plat::Env_cap::log) = i.log;
    env.std_cap(plat::Env_cap::scheduler) = i.scheduler;
    env.std_cap(plat::Env_cap::parent) = i.parent;
    env.kernel_page = i.kip;
    // The started task reaches the kernel as its starter does (secure-monitor
    // call objects of its factory, the log transform).
    env.kernel = plat::env().kernel_channel();
    // Every word up to the passed-on one starts out as the invalid capability's raw value; just
    // the last is then replaced.
    env.words.assign(plat::env_word_passed_on + 1, plat::invalid_cap.raw());
    env.words[plat::env_word_passed_on] = i.passed_on;
    return env;
}

}  // namespace

void Dbg::printf(const char *format, ...) const
{
    // Nothing is printed unless the record exists and has a word 1 that shares a bit with the
    // mask.
    auto aux = plat::env().aux(plat::aux_type_loader);
    if (!aux || aux->size() < 2 || !((*aux)[1] & mask_))
        return;
    std::printf("%s: ", subsystem_);
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
}

void Elf_loader::launch(App_model &m, plat::Cap loader_binary, const Dbg &dbg)
{
    check_binary(loader_binary);
    m.stack().allocate();
    m.push_argv_strings();
    m.push_env_strings();
    dbg.printf("loading '%s'\n", m.argument().c_str());
    // The table is read from the lowest pushed byte upwards to its end entry, and the stack grows
    // down, so the end entry must go in before prepare_caps() pushes the others. The strings come
    // earlier still: pushed after the entries, they would be read as part of the table.
    m.stack().push_cap_end();
    m.prepare_caps(first_cap_index);
    App_model::Task_caps caps = m.get_task_caps();
    plat::throw_if_failed(plat::factory_create_task(caps.factory, caps.task), "creating task");
    plat::throw_if_failed(plat::factory_create_thread(caps.factory, caps.thread), "creating thread");
    m.map_caps(caps.task, first_cap_index);
    // The environment is gathered last because get_task_caps() completes the start record.
    if (int r = plat::task_start(caps.task, caps.thread, loader_binary, program_name, start_env_of(m)))
        throw plat::Runtime_error(r, "starting thread");
}

}  // namespace Ldr
