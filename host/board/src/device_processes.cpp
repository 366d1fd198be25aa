#include "device_processes.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace board {
namespace {

// State and process group from /proc/<pid>/stat ("pid (comm) S ppid pgrp ...").
// Any process of the host may end while its file is read: the read then
// fails (a stream's buffer would throw).
bool read_stat(const std::filesystem::path &stat, char &state, int &pgrp)
{
    std::FILE *f = std::fopen(stat.c_str(), "re");
    if (!f)
        return false;
    std::string s;
    char chunk[256];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        s.append(chunk, n);
    const bool read = !std::ferror(f);
    std::fclose(f);
    if (!read)
        return false;
    size_t close = s.rfind(')');
    if (close == std::string::npos || close + 2 >= s.size())
        return false;
    int ppid = 0;
    char st = 0;
    if (std::sscanf(s.c_str() + close + 2, "%c %d %d", &st, &ppid, &pgrp) != 3)
        return false;
    state = st;
    return true;
}

}  // namespace

std::vector<int> process_group_members(int pgid)
{
    std::vector<int> pids;
    if (pgid < 1)
        return pids;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char state;
        int pgrp;
        if (read_stat(e.path() / "stat", state, pgrp) && pgrp == pgid && state != 'Z' && state != 'X')
            pids.push_back(std::atoi(name.c_str()));
    }
    return pids;
}

bool kill_process_group(int pgid, std::chrono::steady_clock::time_point deadline)
{
    if (pgid < 1)
        return true;
    for (;;) {
        // Only while the group has members: an empty group's id may be reused.
        if (process_group_members(pgid).empty())
            return true;
        ::kill(-pgid, SIGKILL);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace board
