// Remote configuration bytes: parsing never reads outside the file, every
// file name it keeps is one the Ads folder can safely hold, every banner
// number is 1..8, and the version check never accepts something that is not
// digits and dots.

#include "records/list_file.h"
#include "service/remote_config_file.h"
#include "service/update_check.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli;

namespace {
void CheckName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) std::abort();
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto config = service::ParseRemoteConfig(bytes);
    for (const auto* list : {&config.AdFiles, &config.MainBanners, &config.NewTaskBanners})
        for (const auto& f : *list) {
            CheckName(f.FileName);
            if (f.Link.empty() || f.Url.empty() || !f.File.empty()) std::abort();
        }
    for (const auto& b : config.Banners)
        if (b.Number < 1 || b.Number > 8 || b.Hint.empty()) std::abort();
    if (config.PopupPending && (config.PopupText.empty() || config.PopupLink.empty())) std::abort();
    if (const auto v = service::VersionOf(config.VersionLine)) {
        if (v->find_first_not_of("0123456789.") != std::string::npos) std::abort();
    }
    for (const auto& line : records::SplitListText(bytes))
        (void)service::SplitAdEntry(line);
    return 0;
}
