/*
 * Gives a new TA its named capabilities, image path and semaphore id while the program-loader
 * library starts it. One pass pushes each name with its index on the TA's stack, the other maps
 * the capability into the task at that index. The passes share no table: they agree because both
 * walk App_task::cap_lists in the same order with the same step. App_task::prepare_objects must
 * have run before, and the lists must not change between the passes.
 */
#include "am.h"

#include <cstdio>
#include <cstring>

#include "platform/cap_alloc.h"
#include "platform/runtime_error.h"
#include "platform/task.h"
#include "tarunner/ta_channel.h"
#include "vklog/log.h"

namespace VraLoader {
namespace {

constexpr uint32_t index_step = 1u << plat::Cap::slot_shift;
// What a TA may do with a capability mapped into it: never delete it.
constexpr uint32_t mapped_rights = plat::rights::rws;

}  // namespace

Am::Am(App_task &task, plat::Cap loader_binary, plat::Cap image)
    : task_(task), loader_binary_(loader_binary), image_(image)
{
    plat::cap_take(loader_binary_);
    plat::cap_take(image_);
}

Am::~Am()
{
    plat::cap_free(loader_binary_);
    plat::cap_free(image_);
}

// Returns the index after the list. For three entries of which the second has no name, names are
// pushed at index and two steps on, and the result is three steps on.
uint32_t Am::push_caps(uint32_t index, std::span<const Cap_entry> list)
{
    for (const Cap_entry &e : list) {
        // An empty entry keeps its index for nothing.
        if (e.name) {
            vk_pf_log_msg(VK_LOG_DEBUG, "prepare ta cap slot: '%s'\n", e.name);
            stack().push_cap_entry(index, 0, e.name);
        }
        index += index_step;
    }
    return index;
}

uint32_t Am::prepare_ta_caps(uint32_t index)
{
    for (std::span<const Cap_entry> list : task_.cap_lists())
        index = push_caps(index, list);
    return index;
}

uint32_t Am::map_ta_cap(plat::Cap task, uint32_t index, std::span<const Cap_entry> list)
{
    for (const Cap_entry &e : list) {
        if (!e.name) {
            index += index_step;
            continue;
        }
        vk_pf_log_msg(VK_LOG_DEBUG, "mapping ta cap '%s'\n", e.name);
        plat::Cap cap = task_.resolve(e.name);
        // Without this check the TA would hold a name on its stack whose index has nothing behind
        // it.
        if (!cap.is_valid())
            throw plat::Runtime_error(-12, "");
        if (int r = plat::task_map(task, cap, plat::Cap(index), mapped_rights | e.map_flags))
            throw plat::Runtime_error(r, "");
        index += index_step;
    }
    return index;
}

void Am::map_ta_caps(plat::Cap task, uint32_t index)
{
    for (std::span<const Cap_entry> list : task_.cap_lists())
        index = map_ta_cap(task, index, list);
}

void Am::push_ta_path()
{
    // All 120 bytes and a terminating NUL: the bytes after the path are zero.
    char arg[ta_path_size + 1] = {};
    std::memcpy(arg, path_, ta_path_size);
    set_argument(stack().push(arg, sizeof arg));
}

void Am::push_env_strings()
{
    // The longest string fits: 15 characters of name, the equals sign, ten digits and the NUL make
    // 27 bytes.
    char s[64] = {};
    std::snprintf(s, sizeof s, "%s=%u", VraMgmt::semaphore_env, task_.semaphore());
    add_env_string(stack().push(s, std::strlen(s) + 1));
}

Ldr::App_model::Task_caps Am::get_task_caps()
{
    vk_pf_log_msg(VK_LOG_DEBUG, "parent cap is %lx\n", static_cast<unsigned long>(task_.gate().raw()));
    // Through this gate the TA's exit signal reaches App_task::dispatch.
    start_info().parent = task_.gate();
    start_info().rm = task_.region_map();
    return {task_.task(), task_.thread(), task_.kernel_factory()};
}

}  // namespace VraLoader
