// A fresh process for the log tests: logs at levels 2 to 5 under threshold 3,
// then lowers the threshold and logs once more through each entry point.
// vk_pf_log_msg reads the threshold once per process, log_msg at every call.
#include <cstdio>

#include "log_capture.h"
#include "vklog/log.h"

int main()
{
    log_test::set_log_word(log_test::threshold_word(3));
    for (int level = 2; level <= 5; ++level)
        vk_pf_log_msg(level, "%d", level);
    log_test::set_log_word(log_test::threshold_word(0));
    vk_pf_log_msg(2, "late");
    log_msg(2, 2, "|msg");
    std::fflush(stdout);
    return 0;
}
