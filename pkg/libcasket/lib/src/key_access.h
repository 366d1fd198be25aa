// Requests to a named storage client over one connection and session.
#pragma once

#include <cstdint>
#include <functional>

namespace casket {

// Connects to the client name, opens a session, runs request on the
// connection, and closes both again; failures of the connection steps are
// logged under function. 0 when request gave 0, else -1.
int with_session(const char *name, const char *function, const std::function<int(uint32_t)> &request);

}  // namespace casket
