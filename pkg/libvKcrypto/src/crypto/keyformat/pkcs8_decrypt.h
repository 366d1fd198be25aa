// EncryptedPrivateKeyInfo with PBES2: PBKDF2 (HMAC-SHA-1, 8-byte salt) and
// DES-EDE3-CBC.
#pragma once

#include <cstdint>

// Decrypts the structure at buf into a new buffer (*plain, *plainLen; clear
// and free it after use). 0; -1 for a structure of another form or a failed
// decryption; -8 out of memory.
int32_t pkcs8Decrypt(const unsigned char *buf, uint32_t size, const char *password, unsigned char **plain,
                     uint32_t *plainLen);
