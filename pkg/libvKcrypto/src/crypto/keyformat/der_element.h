// Reading DER elements of any tag between a cursor and the end of the
// enclosing element. Only definite lengths are accepted.
#pragma once

#include <cstdint>

// The element at *pp must carry `tag` and fit before end: *contentLen is its
// content length and the cursor moves onto the content. -31 otherwise (the
// cursor stays).
int32_t readElement(const unsigned char **pp, const unsigned char *end, unsigned char tag,
                    uint32_t *contentLen);

// Any element: its tag, content pointer and length; the cursor moves past it.
int32_t readAnyElement(const unsigned char **pp, const unsigned char *end, unsigned char *tag,
                       const unsigned char **content, uint32_t *contentLen);

// True when the next byte before end is `tag`.
bool nextTagIs(const unsigned char *p, const unsigned char *end, unsigned char tag);
