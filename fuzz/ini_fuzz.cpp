// INI text from disk: parsing, reading and writing must never read outside the
// input, and a text that is only parsed serializes back to the same bytes.

#include "platform/ini_document.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tumoli::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto enc : {TextEncoding::Gbk, TextEncoding::Utf8}) {
        IniDocument doc(enc);
        doc.Parse(text);
        if (doc.Serialize() != text) std::abort();
        // Names taken from the input itself reach the interesting paths.
        const size_t cut = size / 3;
        const std::string section = text.substr(0, cut), key = text.substr(cut, cut);
        (void)doc.Read(section, key);
        (void)doc.Read("Bluetooth", "AutoScanSec");
        doc.Write(section, key, text.substr(2 * cut));
        doc.Write("General", "AutoUpdate", "1");
        IniDocument again(enc);
        again.Parse(doc.Serialize());
        if (again.Read("General", "AutoUpdate") != "1") std::abort();
        doc.DeleteKey(section, key);
    }
    return 0;
}
