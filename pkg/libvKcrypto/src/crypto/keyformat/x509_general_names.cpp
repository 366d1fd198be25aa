/*
 * Turns DER GeneralName entries into a linked list of psGeneralName_t nodes. parseGeneralNames
 * appends a zeroed node and lets readGeneralName fill it; that one derives the id from the tag,
 * unwraps an otherName through readOtherName, applies checkData and copies the data. Nodes join
 * the list before they are filled, so after a failure the owner still frees everything with
 * x509FreeGeneralNames.
 */
#include "crypto/keyformat/x509_general_names.h"

#include <cstdlib>
#include <cstring>

#include "vkcrypto/core.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/oid.h"

namespace {

constexpr int32_t kOtherName = 0;
constexpr int32_t kEmail = 1;
constexpr int32_t kUri = 6;
constexpr int32_t kIpAddress = 7;
constexpr int32_t kLastKnownId = 8;
// Ids 9 to 15 are kept under the name "unknown"; 16 and above are refused.
constexpr int32_t kLastId = 15;

constexpr unsigned char kContextClass = 0x80;
constexpr unsigned char kClassMask = 0xC0;
constexpr unsigned char kConstructed = 0x20;
constexpr unsigned char kTagNumberMask = 0x1F;

// Indexed by tag number, so the order is fixed and the last index must equal kLastKnownId.
const char *const kTypeNames[] = {"other",        "email", "DNS",       "x400Address", "directoryName",
                                  "ediPartyName", "URI",   "iPAddress", "registeredID"};

bool printableAscii(const unsigned char *data, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i) {
        // The range leaves out the space (0x20), control characters, zero bytes and everything
        // above 0x7E.
        if (data[i] < 0x21 || data[i] > 0x7E)
            return false;
    }
    return true;
}

// otherName: type-id OID, then [0] EXPLICIT value; the data is the value's content.
int32_t readOtherName(const unsigned char *content, uint32_t contentLen, psGeneralName_t *node,
                      const unsigned char **data, uint32_t *dataLen)
{
    const unsigned char *p = content;
    const unsigned char *end = content + contentLen;
    const unsigned char *oid = nullptr;
    uint32_t oidLen = 0;
    if (readOid(&p, end, &oid, &oidLen) != PS_SUCCESS)
        return PS_FAILURE;
    // Checked before the copy, because node->oid is a fixed-size array.
    if (oidLen > sizeof node->oid)
        return PS_PARSE_FAIL;
    std::memcpy(node->oid, oid, oidLen);
    node->oidLen = oidLen;
    uint32_t explicitLen = 0;
    unsigned char innerTag = 0;
    // The wrapper tag is 0xA0. Requiring p to equal end makes the inner element finish exactly
    // where the otherName does; data then points into the input, and the inner tag is not
    // recorded.
    if (readElement(&p, end, kContextClass | kConstructed, &explicitLen) != PS_SUCCESS ||
        readAnyElement(&p, p + explicitLen, &innerTag, data, dataLen) != PS_SUCCESS || p != end)
        return PS_PARSE_FAIL;
    return PS_SUCCESS;
}

int32_t checkData(int32_t id, const unsigned char *data, uint32_t len)
{
    if (len == 0)
        return PS_PARSE_FAIL;
    if ((id == kEmail || id == kUri) && !printableAscii(data, len))
        return PS_PARSE_FAIL;
    // An IPv4 address takes four bytes; longer forms, such as IPv6 or an address with its mask,
    // pass too.
    if (id == kIpAddress && len < 4)
        return PS_PARSE_FAIL;
    return PS_SUCCESS;
}

int32_t readGeneralName(void *pool, const unsigned char **pp, const unsigned char *end, psGeneralName_t *node)
{
    unsigned char tag = 0;
    const unsigned char *content = nullptr;
    uint32_t contentLen = 0;
    if (readAnyElement(pp, end, &tag, &content, &contentLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    // Tag 0x86, for example, has the context class and number 6, so it is a URI.
    const int32_t id = tag & kTagNumberMask;
    if ((tag & kClassMask) != kContextClass || id > kLastId)
        return PS_PARSE_FAIL;
    node->pool = pool;
    node->id = id;
    // strncpy may fill the field without a terminator; the last byte stays zero because the node
    // came from calloc.
    std::strncpy(node->name, id <= kLastKnownId ? kTypeNames[id] : "unknown", sizeof node->name - 1);

    const unsigned char *data = content;
    uint32_t dataLen = contentLen;
    if (id == kOtherName) {
        const int32_t rc = readOtherName(content, contentLen, node, &data, &dataLen);
        if (rc != PS_SUCCESS)
            return rc;
    }
    const int32_t rc = checkData(id, data, dataLen);
    if (rc != PS_SUCCESS)
        return rc;
    // The extra byte holds a terminating zero that dataLen does not count. Binary kinds such as
    // iPAddress can contain zeros themselves, so use dataLen for the length.
    node->data = static_cast<unsigned char *>(std::malloc(dataLen + 1));
    if (node->data == nullptr) {
        psError("Memory allocation error: activeName->data\n");
        return PS_MEM_FAIL;
    }
    std::memcpy(node->data, data, dataLen);
    node->data[dataLen] = 0;
    node->dataLen = dataLen;
    return PS_SUCCESS;
}

}  // namespace

int32_t parseGeneralNames(void *pool, const unsigned char **pp, uint32_t len, psGeneralName_t **list)
{
    const unsigned char *p = *pp;
    const unsigned char *end = p + len;
    // Starts from the existing end, so repeated calls extend one list. *list must be null or a
    // valid list on entry.
    psGeneralName_t **tail = list;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    while (p < end) {
        auto *node = static_cast<psGeneralName_t *>(std::calloc(1, sizeof(psGeneralName_t)));
        if (node == nullptr)
            return PS_MEM_FAIL;
        *tail = node;  // linked first, so a failure below leaves it to the list's owner
        tail = &node->next;
        const int32_t rc = readGeneralName(pool, &p, end, node);
        if (rc != PS_SUCCESS)
            return rc;
    }
    *pp = p;
    return PS_SUCCESS;
}

void x509FreeGeneralNames(psGeneralName_t *list)
{
    while (list != nullptr) {
        // Saved first, since freeing the node takes its next pointer with it.
        psGeneralName_t *next = list->next;
        std::free(list->data);
        std::free(list);
        list = next;
    }
}
