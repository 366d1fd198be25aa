#include "temp_dir.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace svc_fakes {
namespace {

// Removes the directories it holds when the process ends. A device made
// once per process is never torn down (its threads serve until the end), so
// this is where its directories go.
class Removal_at_exit {
public:
    ~Removal_at_exit()
    {
        std::lock_guard g(lock_);
        for (const auto &dir : dirs_) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    void add(const std::filesystem::path &dir)
    {
        std::lock_guard g(lock_);
        dirs_.push_back(dir);
    }

private:
    std::mutex lock_;
    std::vector<std::filesystem::path> dirs_;
};

}  // namespace

std::filesystem::path make_temp_dir(const std::string &prefix)
{
    static Removal_at_exit removal;
    std::string dir = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(dir.data()) == nullptr)
        std::abort();
    removal.add(dir);
    return dir;
}

}  // namespace svc_fakes
