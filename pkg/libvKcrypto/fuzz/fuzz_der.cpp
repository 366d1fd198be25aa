// Every DER reader on the input: none may read past it or leave its cursor
// outside it.
#include <cstddef>
#include <cstdint>

#include "../test/der_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    vktest::for_each_der_reader(data, static_cast<uint32_t>(size), [&](const unsigned char *cursor) {
        if (cursor < data || cursor > data + size)
            __builtin_trap();
    });
    return 0;
}
