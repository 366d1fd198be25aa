/*
 * Answers the loader's service calls inside the test process and keeps a record of what was asked.
 * The recording dispatch methods read the request from the stream, store it under the object's
 * lock and reply with a label and, where needed, capabilities. The getters copy the records out
 * under the same lock, so a test can look at them while a server thread is still answering.
 */
#include "fake_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blockstore/pipe_protocol.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/protocols.h"

namespace loader_test {

int Null_service::dispatch(uintptr_t, plat::Msg_stream &)
{
    ++messages_;
    return -38;
}

Fake_vsd::~Fake_vsd()
{
    plat::cap_free(last_);
}

int Fake_vsd::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    // The capability of the last answer stays alive until the next query, because the reply still
    // names it when dispatch returns. Marking it invalid keeps a refused query from leaving a
    // freed one to be freed again.
    plat::cap_free(last_);
    last_ = plat::invalid_cap;
    if (ios.label() != plat::namespace_protocol)
        return -39;
    if (ios.get_u32() != 0)
        return -38;
    char package[64] = {}, name[64] = {};
    ios.get_string(package, sizeof package - 1);
    ios.get_string(name, sizeof name - 1);
    std::filesystem::path file;
    {
        std::lock_guard g(lock_);
        package_ = package;
        queries_.push_back(name);
        auto it = overrides_.find(name);
        // A file set with serve_as wins over the directory's image of the same name.
        file = it != overrides_.end() ? it->second : dir_ / name;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -2;
    struct stat st;
    plat::Cap ds = plat::cap_alloc();
    // The size is read only after fstat has succeeded, since && stops at the first failure.
    bool ok =
        ::fstat(fd, &st) == 0 && plat::ds_from_fd(ds, fd, 0, static_cast<uint64_t>(st.st_size), false) == 0;
    ::close(fd);
    if (!ok) {
        plat::cap_free(ds);
        return -2;
    }
    last_ = ds;
    ios.put_cap(ds, plat::rights::rw);
    return 0;
}

void Fake_vsd::serve_as(const std::string &name, const std::filesystem::path &file)
{
    std::lock_guard g(lock_);
    overrides_[name] = file;
}

void Fake_vsd::clear()
{
    std::lock_guard g(lock_);
    overrides_.clear();
    queries_.clear();
}

std::vector<std::string> Fake_vsd::queries() const
{
    std::lock_guard g(lock_);
    return queries_;
}

std::string Fake_vsd::package() const
{
    std::lock_guard g(lock_);
    return package_;
}

int Status_words::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    constexpr uint32_t op_status = 0x41;
    if (ios.get_u32() != op_status)
        return -38;
    std::lock_guard g(lock_);
    words_.push_back(ios.get_u32());
    return 0;
}

std::vector<uint32_t> Status_words::words() const
{
    std::lock_guard g(lock_);
    return words_;
}

int Fake_sst::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.get_u32() != blockstore::dyn_op::make)
        return -38;
    Request r;
    for (uint32_t &w : r.uuid)
        w = ios.get_u32();
    r.size = ios.get_u32();
    {
        std::lock_guard g(lock_);
        requests_.push_back(r);
    }
    // Refused requests are recorded too, as the push comes first.
    if (refuse_.load())
        return -12;
    ios.put_cap(dir_gate_, plat::rights::rws);
    if (r.size)
        ios.put_cap(rpmb_gate_, plat::rights::rws);
    return 0;
}

std::vector<Fake_sst::Request> Fake_sst::requests() const
{
    std::lock_guard g(lock_);
    return requests_;
}

void Fake_sst::clear()
{
    std::lock_guard g(lock_);
    requests_.clear();
    // Clearing also ends a refusal, so the next request is answered again.
    refuse_.store(false);
}

}  // namespace loader_test
