// The header of one DER element, read strictly: a definite length in its
// shortest form, inside the bytes given.
#pragma once

#include <cstdint>

struct Der_header {
    uint32_t tag;          // one byte, or two when the low five bits of the first are all set
    uint32_t header_size;  // tag and length bytes
    uint32_t content_size;
};

// 0 with the header of the element at der; -1 when it is not a complete
// element of at most len bytes (indefinite or non-minimal length, a long form
// of more than four bytes, content past len).
int read_der_header(const uint8_t *der, uint32_t len, Der_header *out);
