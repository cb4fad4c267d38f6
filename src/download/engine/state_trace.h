#pragma once
// A hook that sees every state change of a download's state machines, by
// name: the FTP dialogue's steps ("ftp"), what the HTTP side expects to
// receive next ("http"), what carries the control connection ("link") and
// whether its outgoing bytes wait for the write notification ("send": Sent
// or Waiting), and how a body reaches the file ("body": Read into memory or
// Spliced from the socket through a pipe). For following a dialogue with an odd server and for tests;
// unset, a change costs one test. Called on the download's thread, from
// inside the change, so it must not call back into the download.

#include <functional>
#include <string_view>

namespace tumoli::download {

using StateTrace =
    std::function<void(std::string_view machine, std::string_view from, std::string_view to)>;

} // namespace tumoli::download
