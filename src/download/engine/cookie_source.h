#pragma once
// Where a session gets the cookies for a server: the browser's store once the
// GUI plugs it in. An empty answer makes the session send its fallback line.

#include <string>

namespace tumoli::download {

class CookieSource {
public:
    virtual ~CookieSource() = default;
    // The cookie text for the address ("http://" + server + path), "" for
    // none.
    virtual std::string CookieFor(const std::string& url) = 0;
};

} // namespace tumoli::download
