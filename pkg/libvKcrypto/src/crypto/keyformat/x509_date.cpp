/*
 * Reads certificate times as calendar days and supplies today's date in UTC. x509ParseDate checks
 * the whole timestamp but keeps only year, month and day, so x509CompareDates cannot tell two
 * times on one day apart. x509Today asks activeClock, which is shared by the whole process, starts
 * as systemClock and is swapped atomically by psX509SetClock.
 */
#include "crypto/keyformat/x509_date.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "vkcrypto/x509.h"

namespace {

constexpr size_t utc_time_length = 13;          // YYMMDDHHMMSSZ
constexpr size_t generalized_time_length = 15;  // YYYYMMDDHHMMSSZ

int64_t systemClock()
{
    const std::time_t now = std::time(nullptr);
    return now == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(now);
}

std::atomic<psCalendarClock_t> activeClock{systemClock};

// The number written by the first `count` characters of text; -1 when one of
// them is not a digit (a string that ends early fails on its NUL).
int32_t digits(const char *text, int count)
{
    // Callers ask for at most four digits, so the value cannot overflow.
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int32_t days_in_month(int32_t year, int32_t month)
{
    static constexpr int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year by the second test; 1900 fails both.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12, as it indexes the table.
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

void psX509SetClock(psCalendarClock_t clock)
{
    // A null clock brings the system clock back.
    activeClock.store(clock != nullptr ? clock : systemClock);
}

int32_t x509ParseDate(int32_t timeType, const char *text, psX509Date *date)
{
    if (text == nullptr)
        return PS_FAILURE;
    const size_t length = std::strlen(text);
    int32_t year;
    // The exact length is settled first. Either form leaves 11 characters after the year, so the
    // offsets up to text[10] stay inside the string.
    if (timeType == PS_X509_UTC_TIME && length == utc_time_length) {
        const int32_t yy = digits(text, 2);
        // 49 gives 2049 and 50 gives 1950. The -1 is kept apart because adding 2000 would turn it
        // into 1999.
        year = yy < 0 ? -1 : yy >= 50 ? 1900 + yy : 2000 + yy;
        text += 2;
    } else if (timeType == PS_X509_GENERALIZED_TIME && length == generalized_time_length) {
        year = digits(text, 4);
        text += 4;
    } else {
        return PS_FAILURE;
    }
    const int32_t month = digits(text, 2);
    const int32_t day = digits(text + 2, 2);
    const int32_t hour = digits(text + 4, 2);
    const int32_t minute = digits(text + 6, 2);
    const int32_t second = digits(text + 8, 2);
    // The month is checked before days_in_month uses it, and a leap second of 60 is refused.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || text[10] != 'Z')
        return PS_FAILURE;
    *date = {year, month, day};
    return PS_SUCCESS;
}

int32_t x509Today(psX509Date *today)
{
    const int64_t seconds = activeClock.load()();
    if (seconds < 0)
        return PS_FAILURE;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // tm counts years from 1900 and months from 0, hence the additions below.
    if (gmtime_r(&t, &utc) == nullptr)
        return PS_FAILURE;
    *today = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
    return PS_SUCCESS;
}

int32_t x509CompareDates(const psX509Date &a, const psX509Date &b)
{
    if (a.year != b.year)
        return a.year - b.year;
    if (a.month != b.month)
        return a.month - b.month;
    return a.day - b.day;
}
