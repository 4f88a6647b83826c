#include "history/timestamp.h"

#include <cstdio>
#include <ctime>

namespace druvin::history {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned daysInMonth(int y, unsigned m)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool number(std::size_t digits, int &out)
    {
        out = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9')
                return false;
            out = out * 10 + (text_[at_++] - '0');
        }
        return true;
    }
    bool take(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool atDigit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
    bool done() const { return at_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<std::int64_t> utcMilliseconds(std::string_view iso)
{
    Reader r(iso);
    int year, month, day, hour, minute, second;
    if (!r.number(4, year) || !r.take('-') || !r.number(2, month) || !r.take('-') || !r.number(2, day) ||
        !r.take('T') || !r.number(2, hour) || !r.take(':') || !r.number(2, minute) || !r.take(':') ||
        !r.number(2, second))
        return std::nullopt;
    int millis = 0;
    if (r.take('.')) {
        if (!r.atDigit())
            return std::nullopt;
        // Milliseconds are kept; finer digits are read and dropped.
        for (int place = 100, digit; r.atDigit(); place /= 10) {
            r.number(1, digit);
            millis += digit * place;
        }
    }
    int offsetMinutes = 0;
    if (!r.take('Z')) {
        const bool minus = r.take('-');
        int oh, om;
        if ((!minus && !r.take('+')) || !r.number(2, oh) || !r.take(':') || !r.number(2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (minus ? -1 : 1) * (oh * 60 + om);
    }
    // Years 0001 to 9999: what a central server's dates take too.
    if (!r.done() || year < 1 || month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                                 hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

std::string localTimestamp(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int millis = static_cast<int>(ms - static_cast<std::int64_t>(seconds) * 1000);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return {};
    // An offset of whole minutes under a day is all the text can say: a
    // zone whose offset has seconds, or is a day, is written in UTC.
    const bool sayable = local.tm_gmtoff % 60 == 0 && local.tm_gmtoff > -86400 && local.tm_gmtoff < 86400;
    if (!sayable && !::gmtime_r(&seconds, &local))
        return {};
    const long offset = local.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                  offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return text;
}

} // namespace druvin::history
