// Named, system-wide counting semaphores served by "TZ_sem". The service
// chooses the ids; the client keeps no state.
#pragma once

#include <cstdint>

// Wait timeout meaning "no limit" (any larger value means the same).
inline constexpr unsigned long vk_sem_forever = 0xFFFFFFFFul;
// vk_wai_sem result when the timeout ran out without the semaphore.
inline constexpr int vk_sem_timed_out = -3;

// Creates or opens the semaphore of that name with the values a and b; stores
// its id. The service's result; -1 for a null pointer, a name too long for
// one request or no "TZ_sem"; -2 for a failed IPC or a refusal.
extern "C" int vk_cre_sem(uint32_t *id, uint32_t a, uint32_t b, const char *name);

// The service's answer; -1 no "TZ_sem"; -2 failed IPC or refusal.
int vk_sig_sem(unsigned long id, int count);
int vk_del_sem(unsigned long id);

// Polls the service every 10 ms until it answers 0 or 3, which are returned,
// or the timeout (ms) runs out (vk_sem_timed_out). -1 no "TZ_sem"; -2 failed
// IPC or refusal.
int vk_wai_sem(unsigned long id, int count, unsigned long timeout);
