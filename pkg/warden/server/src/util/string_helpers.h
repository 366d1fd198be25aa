// String tests used with the file helpers.
#pragma once

// 1 for a null pointer or an empty string, else 0.
int str_is_empty(const char *s);
// 1 when both are non-null, of equal length and equal bytes, else 0.
int str_equal(const char *a, const char *b);
