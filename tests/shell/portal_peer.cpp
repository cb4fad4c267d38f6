/*
 * Lays out a throwaway web site and runs nginx on it for the GUI tests. The constructor writes
 * sample files, a link page with kestdown: links and plain links, a few other pages and an nginx
 * configuration, then starts nginx on a free loopback port. Host, Url and File let tests reach the
 * site and compare downloads with the files it serves.
 */
#include "portal_peer.h"

#include "support/scripted_server.h"

#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::gui_test {

namespace {

// Standard Base64 with '=' padding: each 3 bytes become 4 characters, and a 1- or 2-byte tail
// becomes 2 or 3 characters plus padding, e.g. "M" gives TQ==.
std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0})
            out += kAlphabet[(v >> s) & 63];
    }
    if (const size_t rest = bytes.size() - i; rest > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A 16 x 16 24-bit picture.
std::string Bitmap() {
    // Each row is 48 bytes, already a multiple of 4, so rows need no padding; the file is 54
    // header bytes plus 768 pixel bytes, 822 in all.
    const int side = 16, rowBytes = side * 3;
    const uint32_t pixels = static_cast<uint32_t>(rowBytes * side), total = 54 + pixels;
    std::string b = "BM";
    const auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Writes the file header (size, reserved, pixel offset 54), then a 40-byte info header: 16 x
    // 16, one plane, 24 bits, no compression, and the pixel data size.
    le(total, 4), le(0, 4), le(54, 4);
    le(40, 4), le(side, 4), le(side, 4), le(1, 2), le(24, 2), le(0, 4), le(pixels, 4);
    le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            b += {static_cast<char>(200), static_cast<char>(x * 12), static_cast<char>(y * 12)};
    return b;
}

std::string Page(const std::string& title, const std::string& body) {
    // Links are styled as blocks so each sits on its own line.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>a{display:block;margin:4px}</style></head><body>" + body +
           "</body></html>";
}

} // namespace

PortalPeer::PortalPeer() {
    const std::string nginx = test::FindProgram("nginx");
    // Without nginx the constructor returns before writing any file or starting a server.
    if (nginx.empty()) return;
    const uint16_t port = test::ClosedLoopbackPort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string r = root_.Path();
    for (const char* dir : {"files", "down", "tmp"})
        ::mkdir((r + dir).c_str(), 0755);
    // Sample files of distinct sizes, plus two files in local_ outside the site for the local-file
    // link.
    test::WriteFile(r + "files/ring.mp3", test::TestPattern(256000, 7));
    test::WriteFile(r + "files/game.jar", test::TestPattern(40000, 8));
    test::WriteFile(r + "files/Song.MP3", test::TestPattern(30000, 9));
    test::WriteFile(r + "files/icon.bmp", Bitmap());
    test::WriteFile(r + "files/data.bin", test::TestPattern(20000, 10));
    test::WriteFile(local_ / "a.mp3", "local a");
    test::WriteFile(local_ / "b.jar", "local b");

    const std::string h = "http://" + host;
    // ring.mp3 is fetched through /slow/, which nginx limits to 128 KB/s, so its 256000 bytes take
    // about two seconds. The text link carries its payload Base64-encoded, and the file link lists
    // local paths, each ended by '<'.
    const std::string links =
        "<a id='down' href='kestdown:bdown&durl=" + h + "/slow/ring.mp3&iurl=" + h +
        "/detail.html&name=春天的旋律&iico=" + h + "/files/icon.bmp'>春天的旋律</a>" +
        "<a id='down2' href='kestdown:bdown&durl=" + h + "/files/game.jar&iurl=" + h +
        "/detail.html&name=贪吃蛇&iico='>贪吃蛇</a>" +
        "<a id='mp3' href='/files/Song.MP3'>Song.MP3</a>" +
        "<a id='text' href='kestdown:" + Base64("btext一段送给朋友的祝福：新年快乐！") +
        "'>祝福</a>" + "<a id='file' href='kestdown:bfile" + local_.Path() + "a.mp3<" +
        local_.Path() + "b.jar<'>本地文件</a>" + "<a id='info' href='kestdown:binfo" + h +
        "/detail.html'>详细</a>" + "<a id='popup' target='_blank' href='" + h +
        "/detail.html?id=7'>弹出详细</a>" +
        "<a id='newpage' target='_blank' href='/books.html'>电子书</a>" +
        "<a id='downpage' href='/down/frame.html'>框架页</a>" +
        "<a id='bin' href='/files/data.bin'>data.bin</a>" +
        "<a id='kestpopup' target='_blank' href='kestdown:bdown&durl=" + h +
        "/files/game.jar&iurl=&name=popup&iico='>弹出下载</a>";
    test::WriteFile(r + "index.html", Page("Tumoli资源", links));
    test::WriteFile(r + "detail.html", Page("详细信息页", "<p>一首好听的铃声</p>"));
    test::WriteFile(r + "books.html", Page("电子书", "<p>书</p>"));
    test::WriteFile(r + "down/frame.html", Page("框架", "<p>frame</p>"));
    test::WriteFile(r + "forum.html", Page("帮助论坛", "<p>forum</p>"));
    test::WriteFile(r + "feedback.html", Page("提建议", "<p>feedback</p>"));

    const std::string p = prefix_.Path();
    ::mkdir((p + "tmp").c_str(), 0755);
    // When run as root, nginx runs its workers under the user named here. Every temporary path
    // sits under the prefix, so nginx writes nothing into its built-in folders.
    test::WriteFile(p + "nginx.conf",
                    std::string(::geteuid() == 0 ? "user root;\n" : "") +
                        "worker_processes 1;\nerror_log " + p + "error.log;\npid " + p +
                        "nginx.pid;\nevents { worker_connections 256; }\n" +
                        "http {\n  access_log off;\n  client_body_temp_path " + p + "tmp/body;\n" +
                        "  proxy_temp_path " + p + "tmp/proxy;\n  fastcgi_temp_path " + p +
                        "tmp/fastcgi;\n  uwsgi_temp_path " + p + "tmp/uwsgi;\n  scgi_temp_path " +
                        p + "tmp/scgi;\n" +
                        "  types { text/html html; image/bmp bmp; }\n"
                        "  default_type application/octet-stream;\n  charset utf-8;\n"
                        "  server {\n    listen 127.0.0.1:" +
                        std::to_string(port) + ";\n    root " + r +
                        ";\n"
                        "    location /slow/ { alias " +
                        r +
                        "files/; limit_rate 128k; }\n"
                        "    location = /forumdisplay.php { default_type text/html; alias " +
                        r +
                        "forum.html; }\n"
                        "    location = /feedback.php { default_type text/html; alias " +
                        r + "feedback.html; }\n  }\n}\n");
    ::chmod(r.c_str(), 0755);
    // 'daemon off;' keeps nginx in the foreground as the started process instead of forking away.
    Start({nginx, "-p", p, "-c", p + "nginx.conf", "-g", "daemon off;"}, port);
}

std::string PortalPeer::Host() const {
    return "127.0.0.1:" + std::to_string(Port());
}

std::string PortalPeer::Url(const std::string& path) const {
    return "http://" + Host() + path;
}

// Reads the served copy, so a test can compare a download with it.
std::string PortalPeer::File(const std::string& name) const {
    return test::ReadFile(root_ / ("files/" + name));
}

} // namespace tumoli::gui_test
