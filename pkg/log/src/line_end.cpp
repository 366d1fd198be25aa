/*
 * Keeps a cut line from running into the next one printed.
 */
#include <cstring>

#include "masked.h"

namespace vklog {

void end_full_line(char *line, size_t max_chars)
{
    if (strnlen(line, max_chars + 1) == max_chars && line[max_chars - 1] != '\n')
        line[max_chars - 1] = '\n';
}

}  // namespace vklog
