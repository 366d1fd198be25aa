// Small stand-ins for the services the loader calls, speaking their requests
// and replies: the security manager's "VSD" query, the storage server's
// "sst_dyn_creat" and gates that only count what they are sent.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/server.h"

namespace loader_test {

// Answers -38 to everything and counts the messages.
class Null_service final : public plat::Server_object {
public:
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    unsigned messages() const { return messages_.load(); }

private:
    std::atomic<unsigned> messages_{0};
};

// "VSD": the image named by the query's second string, from a directory of
// images by UUID name (or from a file set for that name).
class Fake_vsd final : public plat::Server_object {
public:
    explicit Fake_vsd(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~Fake_vsd() override;
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

    // Serves file under name instead of the directory's image.
    void serve_as(const std::string &name, const std::filesystem::path &file);
    void clear();
    // The names asked for, in order; the package of the last query.
    std::vector<std::string> queries() const;
    std::string package() const;

private:
    std::filesystem::path dir_;
    mutable std::mutex lock_;
    std::map<std::string, std::filesystem::path> overrides_;
    std::vector<std::string> queries_;
    std::string package_;
    plat::Cap last_ = plat::invalid_cap;
};

// "TZ_msg": keeps the status words of start-up reports (opcode 0x41).
class Status_words final : public plat::Server_object {
public:
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    std::vector<uint32_t> words() const;

private:
    mutable std::mutex lock_;
    std::vector<uint32_t> words_;
};

// "sst_dyn_creat": answers 0x100 with two gates of its own (or refuses when
// told to), recording each request's UUID words and size.
class Fake_sst final : public plat::Server_object {
public:
    struct Request {
        uint32_t uuid[4];
        uint32_t size;
    };
    Fake_sst(plat::Cap dir_gate, plat::Cap rpmb_gate) : dir_gate_(dir_gate), rpmb_gate_(rpmb_gate) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

    void refuse(bool yes) { refuse_.store(yes); }
    std::vector<Request> requests() const;
    void clear();

private:
    plat::Cap dir_gate_, rpmb_gate_;
    std::atomic<bool> refuse_{false};
    mutable std::mutex lock_;
    std::vector<Request> requests_;
};

}  // namespace loader_test
