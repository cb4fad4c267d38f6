/*
 * Parses the remote configuration's bytes. ParseRemoteConfig strips a UTF-8 byte-order mark,
 * splits the text into lines and keeps the first two as the version and the updater argument.
 * Every later line goes through SplitAdEntry to ApplyEntry, which converts its GBK text to UTF-8
 * and files it into the matching RemoteConfig list.
 */
#include "service/remote_config_file.h"

#include "platform/code_page.h"
#include "records/list_file.h"

namespace tumoli::service {
namespace {

constexpr std::string_view kClickUrl = "clickurl=";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

port::FlashBanner FileEntry(std::string_view url, std::string_view link) {
    port::FlashBanner b;
    b.Url = platform::GbkToUtf8(url);
    b.Link = platform::GbkToUtf8(link);
    return b;
}

// Applies one entry; false when it cannot act.
bool ApplyEntry(const AdEntry& e, RemoteConfig& c) {
    if (e.Kind == 's') {
        // A text link needs only its link, so its value may be empty.
        if (e.Link.empty()) return false;
        c.TextLinks.push_back(platform::GbkToUtf8(e.Link));
        return true;
    }
    if (e.Value.empty() || e.Link.empty()) return false;
    switch (e.Kind) {
    case 'b':
    case 'm':
    case 'n': {
        auto file = FileEntry(e.Value, e.Link);
        // The name is taken from the converted URL, so it is UTF-8 like the rest of the entry.
        const auto name = AdFileName(file.Url);
        if (!name) return false;
        file.FileName = *name;
        // Kind b goes to AdFiles, m to MainBanners and n to NewTaskBanners.
        auto& list = e.Kind == 'b' ? c.AdFiles : e.Kind == 'm' ? c.MainBanners : c.NewTaskBanners;
        list.push_back(std::move(file));
        return true;
    }
    case 'i': {
        // Value was checked non-empty above, so front() is valid. Its first byte is the slot
        // number and the rest is the caption, so "3Hello" gives slot 3 with caption "Hello".
        const char digit = e.Value.front();
        if (digit < '1' || digit > '8') return false; // a non-digit, 0 or 9 changes nothing
        c.Banners.push_back(
            {digit - '0', platform::GbkToUtf8(e.Value.substr(1)), platform::GbkToUtf8(e.Link)});
        return true;
    }
    // A later r line overwrites an earlier pop-up.
    case 'r':
        c.PopupText = platform::GbkToUtf8(e.Value);
        c.PopupLink = platform::GbkToUtf8(e.Link);
        c.PopupPending = true;
        return true;
    default:
        return false;
    }
}

} // namespace

AdEntry SplitAdEntry(std::string_view line) {
    AdEntry e;
    if (line.empty()) return e;
    e.Kind = line.front();
    const size_t click = line.find(kClickUrl);
    if (click == std::string_view::npos) {
        // A line of 8 bytes or fewer keeps an empty link.
        if (line.size() > 8) e.Link = line.substr(8);
        return e;
    }
    // In "m12345678pic.gifclickurl=X" the marker starts at index 16, so Value is "pic.gif"
    // (indexes 9 to 15) and Link is "X". A marker at index 9 or earlier leaves Value empty.
    if (click > 9) e.Value = line.substr(9, click - 9);
    e.Link = line.substr(click + kClickUrl.size());
    return e;
}

std::optional<std::string> AdFileName(std::string_view url) {
    const size_t slash = url.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    // Taking the text after the last slash already removes every "/". For "a/b/" the name is
    // empty, so it is refused.
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return std::nullopt;
    for (unsigned char c : name)
        if (c == '\\' || c < 0x20 || c == 0x7F) return std::nullopt;
    return std::string(name);
}

RemoteConfig ParseRemoteConfig(std::string_view bytes) {
    RemoteConfig c;
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
    const auto lines = records::SplitListText(bytes);
    // A file of fewer than two lines leaves Loaded false, so callers treat it as not loaded at
    // all.
    if (lines.size() < 2) return c;
    c.Loaded = true;
    c.VersionLine = platform::GbkToUtf8(lines[0]);
    c.UpdaterArgument = TrimBlanks(platform::GbkToUtf8(lines[1]));
    // ApplyEntry's result is not used, so an entry that cannot act is simply skipped.
    for (size_t i = 2; i < lines.size(); ++i)
        ApplyEntry(SplitAdEntry(lines[i]), c);
    return c;
}

} // namespace tumoli::service
