// Querying a name space: the object a name space holds under a name.
#pragma once

#include <string>
#include <string_view>

#include "platform/cap.h"

namespace plat {

class Msg_stream;

// Asks the name space ns for the object named `name`; it arrives in slot.
// 0, the name space's negative answer (-2 for no such entry), or -2000
// minus the IPC error code.
int namespace_query(Cap ns, std::string_view name, Cap slot);

// The same for a path "<initial capability>/<name>" of this task.
int namespace_query_path(std::string_view path, Cap slot);

// A name space's side: the name a query in ios asks for, into name. 0, or
// the answer to give instead: -39 for another protocol label, -38 for another
// opcode. A name that reaches past what was received is taken as empty.
int namespace_request_name(Msg_stream &ios, std::string &name);

}  // namespace plat
