// PBKDF2 (RFC 8018) with HMAC-SHA-1.
#pragma once

#include <cstdint>

#include "vkcrypto/errors.h"

// Derives keyLen bytes into key from the password (the HMAC key; a password
// longer than 64 bytes is first replaced by its SHA-1 digest) and the salt in
// `rounds` iterations. 0; -6 for a NULL password, salt or key, a zero keyLen or
// fewer than one round.
int32_t pkcs5Pbkdf2Sha1(const unsigned char *password, uint32_t passwordLen, const unsigned char *salt,
                        uint32_t saltLen, int32_t rounds, unsigned char *key, uint32_t keyLen);
