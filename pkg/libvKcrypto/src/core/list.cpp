/*
 * Splits a string at a separator into a linked list of NUL-terminated copies, in their original
 * order, and frees such lists. Each node owns its text, so the list does not depend on the input
 * string afterwards, and psFreeList releases both.
 */
#include "vkcrypto/core.h"

#include <cstdlib>
#include <cstring>

namespace {

psListItem_t *new_item(const char *text, size_t len)
{
    auto *node = static_cast<psListItem_t *>(std::calloc(1, sizeof(psListItem_t)));
    if (node == nullptr)
        return nullptr;
    node->item = static_cast<char *>(std::malloc(len + 1));
    if (node->item == nullptr) {
        std::free(node);
        return nullptr;
    }
    std::memcpy(node->item, text, len);
    node->item[len] = '\0';
    node->len = static_cast<int32_t>(len);
    return node;
}

}  // namespace

int32_t psSplitList(void * /*pool*/, const char *list, char separator, psListItem_t **items)
{
    if (!psAssert(list != NULL && items != NULL))
        return PS_ARG_FAIL;
    *items = nullptr;
    if (list[0] == '\0')
        return PS_ARG_FAIL;
    // Points at the link to fill next, first the caller's head, so appending needs no special case
    // for the first node.
    psListItem_t **tail = items;
    const char *piece = list;
    for (;;) {
        const char *end = std::strchr(piece, separator);
        if (end == nullptr)
            end = piece + std::strlen(piece);
        psListItem_t *node = new_item(piece, static_cast<size_t>(end - piece));
        if (node == nullptr) {
            // The nodes linked so far are freed, so the caller never receives a partial list.
            psFreeList(*items);
            *items = nullptr;
            return PS_MEM_FAIL;
        }
        *tail = node;
        tail = &node->next;
        if (*end == '\0')
            return PS_SUCCESS;
        // Empty pieces are kept: with ',' the list "a,,b" gives "a", "" and "b", and "a," ends
        // with an empty item.
        piece = end + 1;
    }
}

void psFreeList(psListItem_t *items)
{
    while (items != nullptr) {
        psListItem_t *next = items->next;
        std::free(items->item);
        std::free(items);
        items = next;
    }
}
