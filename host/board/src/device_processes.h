// The processes of one process group, as /proc shows them.
#pragma once

#include <chrono>
#include <vector>

namespace board {

// Members of the group that have not ended (zombies are left out).
std::vector<int> process_group_members(int pgid);

// Kills the group until no member is left; false if one is left at deadline.
// A pgid below 1 names no group: true.
bool kill_process_group(int pgid, std::chrono::steady_clock::time_point deadline);

}  // namespace board
