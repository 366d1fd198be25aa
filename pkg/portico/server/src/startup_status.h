// Start-up status words for the main thread. Once start-up is over nothing
// receives them any more, so a late word is dropped instead of holding the
// sender for ever.
#pragma once

#include <cstdint>
#include <optional>

namespace portico {

// Sends word to the main thread, with no time limit while start-up runs:
// 0, or the err value of a failed send. None after start-up: nothing sent.
std::optional<int> send_startup_status(uint32_t word);

// Marks start-up as over; the main thread calls it when the last phase ended.
void close_startup_status();

}  // namespace portico
