/*
 * Adds text to a Line, moving position on even when a character no longer fits the buffer.
 */
#include "masked.h"

namespace vklog {

uint32_t log_append(const char *text, uint32_t n, Line *line)
{
    uint32_t consumed = 0;
    while (consumed < n && text[consumed] != '\0') {
        if (line->position < line->capacity)
            line->buffer[line->position] = text[consumed];
        ++line->position;
        ++consumed;
    }
    return consumed;
}

}  // namespace vklog
