#pragma once
// The local name of a downloaded file. Every name that comes from outside (a
// URL, a link, the user) ends up as one plain path component inside its
// target folder, or becomes the time-of-day name.

#include <ctime>
#include <string>
#include <string_view>

namespace tumoli::download {

// Text after the last "/" (all of it when there is none).
std::string UrlFileName(std::string_view url);

// One of ? / \ : * " < > | (the characters a Windows name cannot hold).
bool HasForbiddenNameChar(std::string_view name);

// Stays a single path component: not empty, not "." or "..", no "/" and no
// control character, at most 255 bytes.
bool IsSafeFileName(std::string_view name);

// "HH-MM-SS" of the given local time.
std::string TimeOfDayName(std::time_t when);

// The task's file name: the requested name, or the URL's last segment when
// that is empty; cut after a known type; a name with a forbidden character or
// one that is not a safe component becomes the time-of-day name with the
// type; a kept name without "." gets the type appended.
std::string TaskFileName(std::string_view requested, std::string_view url, std::time_t now);

// "name(n).ext": the number goes before the last "." (after the whole name
// when it has none, or only a leading one).
std::string NumberedName(std::string_view name, int n);

} // namespace tumoli::download
