#pragma once
// Presenting a stored Last-Modified value as "year-month-day time".

#include <ctime>
#include <string>
#include <string_view>

namespace tumoli::download {

// "Wed, 21 Oct 2015 07:28:00 GMT" and "FTP 20151021072800" both give
// "2015-10-21 07:28:00"; anything else gives `now` in local time.
std::string HttpDateToText(std::string_view value, std::time_t now);

} // namespace tumoli::download
