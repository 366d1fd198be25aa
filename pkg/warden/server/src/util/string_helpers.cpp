#include "util/string_helpers.h"

#include <cstring>

int str_is_empty(const char *s)
{
    return s == nullptr || s[0] == '\0' ? 1 : 0;
}

int str_equal(const char *a, const char *b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0 ? 1 : 0;
}
