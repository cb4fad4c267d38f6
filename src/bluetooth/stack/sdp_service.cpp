/*
 * Turns one parsed SDP service record into a service description. The class comes from the profile
 * descriptor list when there is one, else from the service class ID list, and a record without a
 * usable class gives nothing. The channel comes from the flattened protocol descriptor list, and
 * the name and description texts are decoded as the language base list says. ServiceFromSdpBytes
 * parses raw bytes and converts only the first record.
 */
#include "bluetooth/stack/sdp_service.h"

#include "bluetooth/stack/name_text.h"

namespace tumoli::bluetooth {
namespace {

constexpr uint16_t kServiceClassIdList = 0x0001;
constexpr uint16_t kProtocolDescriptorList = 0x0004;
constexpr uint16_t kLanguageBaseList = 0x0006;
constexpr uint16_t kProfileDescriptorList = 0x0009;
constexpr uint16_t kServiceName = 0x0100;
constexpr uint16_t kServiceDescription = 0x0101;
constexpr uint16_t kUtf8MibEnum = 106;

// How a record's texts are encoded, from its language base list.
enum class TextEncoding { Ansi, Utf8, Utf16 };

TextEncoding EncodingOf(const TBFSDPServiceRecord& record) {
    const auto* l = record.AttributeByID(kLanguageBaseList);
    // Without a language base list, or with too few elements to reach its encoding word, texts are
    // read in the system code page; any word other than UTF-8's means UTF-16.
    if (!l || l->Elements.size() < 2) return TextEncoding::Ansi;
    return l->Elements[1].AsWord() == kUtf8MibEnum ? TextEncoding::Utf8 : TextEncoding::Utf16;
}

std::string TextOf(const TBFSDPElement& e, TextEncoding encoding) {
    const std::string_view bytes(reinterpret_cast<const char*>(e.Data.data()), e.Data.size());
    switch (encoding) {
    case TextEncoding::Utf16:
        return CleanName(Utf16LeText(bytes));
    case TextEncoding::Utf8:
        // A peer that claims UTF-8 and sends other bytes is read in the code page.
        return CleanName(Utf8OrAnsiText(bytes));
    case TextEncoding::Ansi:
        break;
    }
    return CleanName(AnsiText(bytes));
}

} // namespace

uint16_t ShortValueOf(const TBFSDPElement& e) {
    switch (e.Size) {
    case 2:
        return e.AsWord();
    case 4:
        return static_cast<uint16_t>(e.AsDWord() & 0xFFFF);
    case 16:
        return static_cast<uint16_t>(e.Data[2] << 8 | e.Data[3]);
    default:
        return 0;
    }
}

std::optional<TBFBluetoothService> ServiceFromSdpRecord(const TBFSDPServiceRecord& record) {
    const TBFSDPAttribute* classAttr = record.AttributeByID(kProfileDescriptorList);
    const bool fromProfile = classAttr != nullptr;
    if (!classAttr) classAttr = record.AttributeByID(kServiceClassIdList);
    // A profile descriptor list that is present but empty gives nothing; the class ID list is then
    // not tried.
    if (!classAttr || classAttr->Elements.empty()) return std::nullopt;

    const TBFSDPElement* element = &classAttr->Elements[0];
    // In a class ID list the first element that is not the serial port class wins: serial port
    // then another class takes the second, serial port alone keeps element 0.
    if (!fromProfile)
        for (const auto& e : classAttr->Elements)
            if (ShortValueOf(e) != kSerialPortUuid16) {
                element = &e;
                break;
            }

    TBFBluetoothService s;
    if (element->Size == 2 || element->Size == 4) {
        s.UUID16 = ShortValueOf(*element);
        s.UUID = UUIDFromShort(s.UUID16);
    } else if (element->Size == 16 && element->Data.size() == 16) {
        s.UUID = UUIDFromBytes(element->Data.data());
        s.UUID16 = ShortFromUUID(s.UUID);
    } else {
        return std::nullopt; // only a 16-byte element is a 128-bit UUID
    }

    if (const auto* p = record.AttributeByID(kProtocolDescriptorList); p && p->Elements.size() > 2)
        s.Channel = p->Elements[2].AsByte();

    const TextEncoding encoding = EncodingOf(record);
    if (const auto* n = record.AttributeByID(kServiceName); n && !n->Elements.empty())
        s.Name = TextOf(n->Elements[0], encoding);
    if (const auto* c = record.AttributeByID(kServiceDescription); c && !c->Elements.empty())
        s.Comment = TextOf(c->Elements[0], encoding);
    return s;
}

std::optional<TBFBluetoothService> ServiceFromSdpBytes(ByteSpan bytes) {
    const TBFSDPParser parser(bytes);
    // Records completed before a parse fault are still used.
    if (parser.Records.empty()) return std::nullopt;
    return ServiceFromSdpRecord(parser.Records[0]);
}

} // namespace tumoli::bluetooth
