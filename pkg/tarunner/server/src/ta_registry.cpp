#include "ta_registry.h"

#include <list>
#include <system_error>
#include <thread>

#include "bridge_channel.h"
#include "loader.h"
#include "tarunner/tee_uuid.h"
#include "vra.h"

namespace VraMgmt {
namespace {

struct Dictionary {
    std::mutex lock;
    std::list<vKvra *> tas;
};

Dictionary &dictionary()
{
    static auto *d = new Dictionary;  // lives as long as the program
    return *d;
}

struct Bridge {
    uint32_t id;
    const vKvra *source;                      // not counted
    std::unique_ptr<Bridge_channel> channel;  // holds the target
};

struct Bridges {
    std::mutex lock;
    std::list<Bridge> list;
    Id_source ids;
};

Bridges &bridges()
{
    static auto *b = new Bridges;
    return *b;
}

// Serialises the loads, so that two of one TA make one instance.
std::mutex &load_lock()
{
    static auto *m = new std::mutex;
    return *m;
}

void count_up(vKvra *v)
{
    std::lock_guard c(v->count_mutex);
    ++v->count;
}

using Channels = std::vector<std::unique_ptr<Bridge_channel>>;

// Unlinks the bridges of the source; their channels.
Channels take_bridges_of(const vKvra *source)
{
    Channels channels;
    std::lock_guard g(bridges().lock);
    bridges().list.remove_if([&](Bridge &b) {
        if (b.source != source)
            return false;
        channels.push_back(std::move(b.channel));
        return true;
    });
    return channels;
}

// Ends the channels, then releases `also` (when given), on a thread of their
// own: ending a channel waits for a request it relays and asks its target to
// close sessions, and the target may be waiting for the caller (the manager's
// thread, which a TA may call from any entry point); a release may stop a TA,
// which waits for an exit signal (on the thread that reports them).
void end_apart(Channels channels, vKvra *also = nullptr)
{
    if (channels.empty() && !also)
        return;
    auto work = std::make_shared<Channels>(std::move(channels));
    auto end = [work, also] {
        work->clear();
        if (also)
            release_vra(also);
    };
    try {
        std::thread(end).detach();
    } catch (const std::system_error &) {
        end();
    }
}

// Its TA exited: a later open loads it anew, its bridges go, and so does the
// reference that kept it loaded.
void ta_exited(vKvra *v)
{
    bool release_kept = false;
    {
        std::lock_guard g(dictionary().lock);
        if (v->linked) {
            dictionary().tas.remove(v);
            v->linked = false;
        }
        release_kept = std::exchange(v->kept_loaded, false);
    }
    end_apart(take_bridges_of(v), release_kept ? v : nullptr);
}

}  // namespace

uint32_t Id_source::next(const std::function<bool(uint32_t)> &live)
{
    do
        ++last_;
    while (last_ == 0 || live(last_));
    return last_;
}

vKvra *find_vra(const TEE_UUID &uuid)
{
    std::lock_guard g(dictionary().lock);
    for (vKvra *v : dictionary().tas)
        if (VraLoader::uuid_equal(v->uuid, uuid)) {
            count_up(v);
            return v;
        }
    return nullptr;
}

vKvra *find_vra_of(uint64_t task_serial)
{
    std::lock_guard g(dictionary().lock);
    for (vKvra *v : dictionary().tas)
        if (v->task->serial() == task_serial) {
            count_up(v);
            return v;
        }
    return nullptr;
}

bool find_driver(uint32_t driver_id, TEE_UUID &uuid)
{
    std::lock_guard g(dictionary().lock);
    for (vKvra *v : dictionary().tas)
        if (v->manifest().ta_type == VraLoader::ta_type_driver && v->manifest().driver_id == driver_id) {
            uuid = v->uuid;
            return true;
        }
    return false;
}

vKvra *load_vra(const TEE_UUID &uuid)
{
    if (vKvra *v = find_vra(uuid))
        return v;
    std::lock_guard l(load_lock());
    if (vKvra *v = find_vra(uuid))
        return v;
    VraLoader::Task_ref task = VraLoader::launch(uuid);
    if (!task)
        return nullptr;
    vKvra *v = create(uuid, task);
    if (!v)
        return nullptr;
    {
        std::lock_guard g(dictionary().lock);
        v->count = 1;
        if (v->manifest().ta_flags & VraLoader::ta_flag::keep_loaded) {
            ++v->count;
            v->kept_loaded = true;
        }
        dictionary().tas.push_back(v);
        v->linked = true;
    }
    // Runs at once for a TA that has already exited.
    v->task->set_exit_hook([v] { ta_exited(v); });
    return v;
}

void take_vra(vKvra *v)
{
    count_up(v);
}

void release_vra(vKvra *v)
{
    bool stop = false;
    {
        std::lock_guard g(dictionary().lock);
        std::lock_guard c(v->count_mutex);
        if (--v->count == 0) {
            stop = true;
            if (v->linked) {
                dictionary().tas.remove(v);
                v->linked = false;
            }
        }
    }
    if (stop)
        delete v;
}

uint32_t add_bridge(const vKvra *source, std::unique_ptr<Bridge_channel> channel)
{
    std::lock_guard g(bridges().lock);
    uint32_t id = bridges().ids.next([](uint32_t i) {
        for (const Bridge &b : bridges().list)
            if (b.id == i)
                return true;
        return false;
    });
    bridges().list.push_back({id, source, std::move(channel)});
    return id;
}

bool destroy_bridge(uint32_t id, const vKvra *owner)
{
    Channels ended;
    {
        std::lock_guard g(bridges().lock);
        for (auto it = bridges().list.begin(); it != bridges().list.end(); ++it)
            if (it->id == id && it->source == owner) {
                ended.push_back(std::move(it->channel));
                bridges().list.erase(it);
                break;
            }
    }
    if (ended.empty())
        return false;
    end_apart(std::move(ended));
    return true;
}

void drop_bridges_of(const vKvra *source)
{
    take_bridges_of(source).clear();
}

size_t loaded_count()
{
    std::lock_guard g(dictionary().lock);
    return dictionary().tas.size();
}

size_t bridge_count()
{
    std::lock_guard g(bridges().lock);
    return bridges().list.size();
}

}  // namespace VraMgmt
