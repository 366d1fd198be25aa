#include "storage.h"

namespace blockstore {
namespace {

// A table of objects that all refer to the storage.
template <class Object, size_t... I>
std::array<Object, sizeof...(I)> objects_of(Storage &s, std::index_sequence<I...>)
{
    return {((void)I, Object(s))...};
}

}  // namespace

Storage::Storage()
    : admin_servers(objects_of<admin_server>(*this, std::make_index_sequence<svr_slot_count>())),
      sst_servers(objects_of<sst_server>(*this, std::make_index_sequence<pipe_count>()))
{}

Storage::~Storage()
{
    stopping = true;
    if (dyn_thread.joinable())
        dyn_thread.join();
    if (binding.loaded)
        rpmb_pool_destroy(&binding.pool);
}

}  // namespace blockstore
