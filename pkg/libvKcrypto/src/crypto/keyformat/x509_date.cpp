#include "crypto/keyformat/x509_date.h"

#include <atomic>
#include <ctime>

#include "vkcrypto/x509.h"

namespace {

constexpr int32_t kFirstYear = 1996;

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
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

void psX509SetClock(psCalendarClock_t clock)
{
    activeClock.store(clock != nullptr ? clock : systemClock);
}

int32_t x509ParseDate(int32_t timeType, const char *text, psX509Date *date)
{
    int32_t year;
    if (timeType == PS_X509_UTC_TIME) {
        const int32_t yy = digits(text, 2);
        if (yy < 0)
            return PS_FAILURE;
        year = yy >= 50 ? 1900 + yy : 2000 + yy;  // RFC 5280 section 4.1.2.5.1
        text += 2;
    } else if (timeType == PS_X509_GENERALIZED_TIME) {
        year = digits(text, 4);
        text += 4;
    } else {
        return PS_FAILURE;
    }
    const int32_t month = digits(text, 2);
    const int32_t day = month < 0 ? -1 : digits(text + 2, 2);
    if (year < kFirstYear || month < 1 || month > 12 || day < 1 || day > 31)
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
