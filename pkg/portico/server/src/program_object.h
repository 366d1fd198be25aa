// Objects that serve the whole program.
#pragma once

namespace portico {

// The program's one T, made on first use and never destroyed: threads that
// run for the life of the program use it.
template <class T>
T &program_object()
{
    static auto *object = new T;
    return *object;
}

}  // namespace portico
