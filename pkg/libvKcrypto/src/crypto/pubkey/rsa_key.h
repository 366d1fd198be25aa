// Clearing of RSA key records.
#pragma once

#include "vkcrypto/rsa.h"

// Clears (and frees the digits of) every integer of the key; the record stays.
void rsaClearKey(psRsaKey_t *key);
