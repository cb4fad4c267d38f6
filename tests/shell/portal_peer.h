#pragma once
// A small portal for the GUI tests, served by nginx on a free loopback port:
// pages with command links, plain download links, pop-ups and frames, the
// files they point at (the same files slowed down under /slow/, so a
// download shows its progress), and the pages the menu opens.

#include "support/peers.h"
#include "support/temp_dir.h"

#include <string>

namespace tumoli::gui_test {

class PortalPeer : public test::PeerProcess {
public:
    PortalPeer();
    // "127.0.0.1:port"
    std::string Host() const;
    std::string Url(const std::string& path) const;
    // The bytes served at /files/<name>.
    std::string File(const std::string& name) const;
    // The folder bfile links name (files a.mp3 and b.jar are in it).
    std::string LocalFolder() const { return local_.Path(); }

private:
    test::TempDir root_, prefix_, local_;
};

} // namespace tumoli::gui_test
