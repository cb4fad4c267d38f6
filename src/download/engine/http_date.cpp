/*
 * Turns a date, either an HTTP date ending in "GMT" or an "FTP " stamp from MDTM, into
 * "year-month-day hh:mm:ss" text, and uses the local time of `now` in that form for anything it
 * cannot read. HttpDateToText chooses the reader by the value's end or start, and each reader
 * either gives the whole text or nothing.
 */
#include "download/engine/http_date.h"

#include "platform/text_case.h"

#include <cctype>
#include <optional>

namespace tumoli::download {
namespace {

std::string LocalNow(std::time_t now) {
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    // The text takes 19 characters, well within the 32 of the buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Leading decimal number of the text, without leading zeros.
std::optional<std::string> LeadingNumber(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n])))
        ++n;
    if (n == 0) return std::nullopt;
    std::string_view digits = s.substr(0, n);
    // Leading zeros are dropped but one digit always stays: "07" gives "7", "00" gives "0".
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return std::string(digits);
}

int MonthNumber(std::string_view word) {
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = platform::LowerCaseAscii(word.substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (lower == months[i]) return i + 1;
    // A month word not recognised counts as January rather than failing the date.
    return 1;
}

std::optional<std::string> FromGmt(std::string_view v) {
    const auto comma = v.find(", ");
    // The last four characters (" GMT") and the weekday before ", " are cut: "Day, DD Mon YYYY
    // hh:mm:ss GMT" leaves "DD Mon YYYY hh:mm:ss".
    if (comma == std::string_view::npos || comma + 2 > v.size() - 4) return std::nullopt;
    std::string_view t = v.substr(comma + 2, v.size() - 4 - (comma + 2));
    const auto day = LeadingNumber(t);
    auto sp = t.find(' ');
    if (!day || sp == std::string_view::npos) return std::nullopt;
    t.remove_prefix(sp + 1);
    const int month = MonthNumber(t);
    sp = t.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    t.remove_prefix(sp + 1);
    const auto year = LeadingNumber(t);
    sp = t.find(' ');
    if (!year || sp == std::string_view::npos) return std::nullopt;
    const std::string_view time = t.substr(sp + 1);
    // The month number and the day have no leading zero, and the time is copied as given, so the
    // result is "YYYY-M-D hh:mm:ss".
    return *year + "-" + std::to_string(month) + "-" + *day + " " + std::string(time);
}

std::optional<std::string> FromFtp(std::string_view v) {
    // "FTP " and 14 digits make 18 characters; the first four characters are skipped unread, and
    // anything after the 14 digits is ignored.
    if (v.size() < 18) return std::nullopt;
    const std::string_view d = v.substr(4, 14);
    for (char c : d)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return std::string(d.substr(0, 4)) + "-" + std::string(d.substr(4, 2)) + "-" +
           std::string(d.substr(6, 2)) + " " + std::string(d.substr(8, 2)) + ":" +
           std::string(d.substr(10, 2)) + ":" + std::string(d.substr(12, 2));
}

} // namespace

std::string HttpDateToText(std::string_view value, std::time_t now) {
    const std::string_view v = platform::TrimBlanks(value);
    // Four characters or fewer can hold neither form.
    if (v.size() <= 4) return LocalNow(now);
    std::optional<std::string> text;
    // The "gmt" ending is tested first, so a value that starts with "ftp" and ends with "gmt" is
    // read as an HTTP date.
    if (platform::SameText(v.substr(v.size() - 3), "gmt"))
        text = FromGmt(v);
    else if (platform::SameText(v.substr(0, 3), "ftp"))
        text = FromFtp(v);
    return text ? *text : LocalNow(now);
}

} // namespace tumoli::download
