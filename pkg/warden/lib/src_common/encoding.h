// The security manager's encoding helpers: hex text, byte order and DER
// written backwards.
#pragma once

#include <cstdint>

#include "vkcrypto/pstm.h"

void bytes_reverse(uint8_t *buf, uint32_t len);

// The value of the hex digit c (0-9, a-f, A-F), or -1.
int hex_digit_value(char c);
// 0 with the value of the hex digit c (0-9, a-f, A-F) in *value; -1 otherwise.
int char_to_ascii(char c, uint8_t *value);
// The hex text's digit pairs as bytes (an odd last digit becomes the high half
// of a final byte). *out_len: room of out on entry, bytes written on return.
// 0; -1 null or empty arguments or text that does not fit; char_to_ascii's
// error for a non-hex digit.
int hex_decode_checked(const char *hex, uint8_t *out, uint32_t *out_len);
// The first len digits of hex (len even; out holds len / 2 bytes) as bytes,
// up to the text's end; a non-hex digit counts as 0. The bytes written; -1
// for an odd len or null arguments.
int hex_decode(uint8_t *out, const char *hex, uint32_t len);
// 2n upper-case hex digits and a zero into out. 0; -1 null arguments or n 0.
int hex_encode(char *out, const uint8_t *in, uint32_t n);
// Prints the bytes to standard output, 16 a line, as hex and as text.
void hex_dump(const uint8_t *data, uint32_t len);

// DER written backwards with the crypto library's writers: *pos is one past
// the next byte to write and never passes start. Each returns the bytes
// written, or -9 (nothing written) when the room is short or the value has no
// form here.
// A definite length: short form, 0x81 and one byte, 0x82 and two bytes.
int der_write_length(uint8_t **pos, const uint8_t *start, uint32_t length);
// An INTEGER of a non-negative big integer (a 0x00 in front of a top bit);
// -6 for a negative one.
int der_write_integer(uint8_t **pos, const uint8_t *start, const pstm_t *value);
// A SEQUENCE header in front of length bytes of content already written.
int der_write_sequence_header(uint8_t **pos, const uint8_t *start, uint32_t length);
