// Validity dates of certificates against calendar time.
#pragma once

#include <cstdint>

struct psX509Date {
    int32_t year;
    int32_t month;
    int32_t day;
};

// The date of a time in the form RFC 5280 prescribes for certificates:
// UTCTime YYMMDDHHMMSSZ (YY 50-99 meaning 19YY, 00-49 20YY) or
// GeneralizedTime YYYYMMDDHHMMSSZ. Any year is a date; whether it lies in a
// validity window is for the caller. 0; -1 for another type or any other
// form (length, a character that is not a digit, no trailing Z, a month,
// day, hour, minute or second out of range).
int32_t x509ParseDate(int32_t timeType, const char *text, psX509Date *date);

// Today's UTC date from the calendar clock. 0, or -1 when it cannot be read.
int32_t x509Today(psX509Date *today);

// <0, 0 or >0 as a is before, equal to or after b.
int32_t x509CompareDates(const psX509Date &a, const psX509Date &b);
