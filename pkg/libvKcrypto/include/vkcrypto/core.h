// Core of the crypto library: open and close, trace and error printers, time,
// memory helpers, string lists, the entropy source and the library-wide
// random generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vkcrypto/errors.h"

// ---- Open and close --------------------------------------------------------

// 1 if the core is already open, 0 when opened now, -1 on a configuration mismatch.
int psCoreInit(const char *config);
void psCoreShutdown(void);
// 0 when open (also if it was open already), -1 on a mismatch or a failed core open.
int psCryptoOpen(const char *config);
void psCryptoClose(void);

inline constexpr const char *PSCORE_CONFIG = "YNNN";
inline constexpr const char *PSCRYPTO_CONFIG = "YYNNNNN";

// ---- Trace and error printers (standard output) ----------------------------

void psTrace(const char *text);
void psTraceStr(const char *format, const char *value);
void psTraceInt(const char *format, int value);
void psTracePtr(const char *format, const void *value);
// Hex dump: with a title one line per 16 bytes, without one as a C string literal.
void psTraceBytes(const char *title, const unsigned char *data, int len);

void psPrintAssert(const char *file, int line, const char *condition);
void psPrintError(const char *file, int line, const char *message);
void psPrintErrorStr(const char *file, int line, const char *format, const char *value);
void psPrintErrorInt(const char *file, int line, const char *format, int value);

// Prints "psAssert <file>:<line> <condition>" when the condition is false and
// continues. It is an expression that yields the condition, so a caller can
// refuse the bad input after the report: `if (!psAssert(md != NULL)) return PS_ARG_FAIL;`
#define psAssert(C) (static_cast<bool>(C) ? true : (psPrintAssert(__FILE__, __LINE__, #C), false))
#define psError(MESSAGE) psPrintError(__FILE__, __LINE__, (MESSAGE))
#define psErrorStr(FORMAT, VALUE) psPrintErrorStr(__FILE__, __LINE__, (FORMAT), (VALUE))
#define psErrorInt(FORMAT, VALUE) psPrintErrorInt(__FILE__, __LINE__, (FORMAT), (VALUE))

// ---- Time -----------------------------------------------------------------

struct psTime_t {
    int32_t sec;
    int32_t usec;  // always a multiple of 1000
};

// Seconds of the task's monotonic clock, -1 on failure (t is then untouched).
int32_t psGetTime(psTime_t *t, void *reserved);
// Milliseconds from then to now.
int32_t psDiffMsecs(psTime_t then, psTime_t now);

// ---- Memory and text -------------------------------------------------------

// Fills min(count, destsz) bytes with ch; never optimised away. Returns 0.
int memset_s(void *dest, size_t destsz, int ch, size_t count);
// OR of a[i] ^ b[i] over every byte, in time independent of the data; 0 means equal.
int psConstTimeDiff(const unsigned char *a, const unsigned char *b, unsigned len);
// Overwrites at least len bytes of the caller's stack with zeros.
void psClearStack(unsigned len);

struct psListItem_t {
    char *item;   // NUL-terminated copy, owned by the list
    int32_t len;  // without the NUL
    psListItem_t *next;
};

// Cuts list at every separator into a new list; 0, -6 for an empty string,
// -8 when memory runs out (nothing left allocated).
int32_t psSplitList(void *pool, const char *list, char separator, psListItem_t **items);
void psFreeList(psListItem_t *items);

// ---- Entropy and random numbers -------------------------------------------

// Fills out with len bytes from the secure monitor's random source.
// Returns len, or -7 when the monitor cannot deliver (nothing is substituted).
int32_t psGetEntropy(unsigned char *out, unsigned len, void *reserved);
// Entropy-source callback of the mbed TLS entropy collector (data is ignored).
int psHardwarePoll(void *data, unsigned char *out, size_t len, size_t *olen);
// Seeds the global generator; 0 or a negative mbed TLS code.
int32_t psGlobalRngInit(void);
// Draws len bytes from a CTR_DRBG context, or from the global generator when
// ctx is NULL. 0 or a negative mbed TLS CTR_DRBG code (at most 1024 bytes per call).
int psRandomBytes(void *ctx, unsigned char *out, size_t len);
// psRandomBytes from the global generator; len on success, else its negative code.
int32_t psRandomFill(unsigned char *out, unsigned len);
