/*
 * Serves name-space queries from TA tasks by checking the name against casket::read_only_files
 * before asking the loader's own "rom" for the file, which then goes back with read rights alone.
 */
#include "rom_view.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "casket/header_label.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/error_codes.h"
#include "platform/name_space.h"
#include "platform/runtime_error.h"

namespace VraLoader {

Rom_view::Rom_view() : gate_(thread_.registry().register_obj(this))
{
    if (!gate_.is_valid())
        throw plat::Runtime_error(-12, "making the TAs' rom gate");
}

int Rom_view::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    last_.release();
    std::string name;
    if (int r = plat::namespace_request_name(ios, name))
        return r;
    if (std::none_of(std::begin(casket::read_only_files), std::end(casket::read_only_files),
                     [&](const char *f) { return name == f; }))
        return plat::err::not_found;
    Cap_slot file = Cap_slot::borrowed(plat::cap_alloc());
    if (!file.valid())
        return plat::err::no_memory;
    if (int r = plat::namespace_query(plat::env().get_cap("rom"), name, file.cap()))
        return r;
    // Kept in the member because `file` ends with this function, while the answer in ios still
    // names its capability.
    last_ = std::move(file);
    ios.put_cap(last_.cap(), plat::rights::read);
    return 0;
}

Rom_view &get_ta_rom_view()
{
    // If the constructor throws, nothing is stored and the next call tries again.
    static auto *view = new Rom_view;  // serves as long as the program runs
    return *view;
}

}  // namespace VraLoader
