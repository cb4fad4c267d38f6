/*
 * Decodes raw Toshiba stack structures into radio, device and service records, reading each field
 * at its offset within the structure. Addresses arrive byte-reversed and are turned round. Counts
 * the stack reports are capped by the bytes actually given. Pointers inside an analyzed list are
 * resolved through a PointerBlock over the block, and a field is filled only when At returns its
 * bytes.
 */
#include "bluetooth/stack/name_text.h"
#include "bluetooth/stack/pointer_block.h"
#include "bluetooth/stack/stack_records.h"

#include <algorithm>
#include <cctype>

namespace tumoli::bluetooth {
namespace {
using namespace abi::toshiba;

TBFAddress ReversedAt(ByteSpan r, size_t offset) {
    return ReverseAddress(ReadField<TBFAddress>(r, offset));
}

// The class a UuidEntry names; false for an entry of another width.
bool ClassFromEntry(const UuidEntry& e, TBFBluetoothService& s) {
    // 16- and 32-bit entries are read from bytes 2 and 3, big-endian. For example, bytes 00 00 11
    // 01 give 0x1101; the upper half of a 32-bit value is dropped.
    if (e.Bits == 16 || e.Bits == 32) {
        s.UUID16 = static_cast<uint16_t>(e.Value[2] << 8 | e.Value[3]);
        s.UUID = UUIDFromShort(s.UUID16);
        return true;
    }
    if (e.Bits == 128) {
        s.UUID = UUIDFromBytes(e.Value);
        // The short form is taken from the full 128-bit UUID.
        s.UUID16 = ShortFromUUID(s.UUID);
        return true;
    }
    return false;
}
} // namespace

TBFBluetoothRadio DecodeToshibaLocalInfo(ByteSpan r) {
    TBFBluetoothRadio radio;
    const auto address = ReversedAt(r, offsetof(LocalInfo, Address));
    radio.Address = AddressToText(address);
    radio.AddressValue = AddressToInt64(address);
    radio.API = baToshiba;
    radio.Manufacturer = ReadField<uint16_t>(r, offsetof(LocalInfo, Manufacturer));
    radio.Subversion = ReadField<uint16_t>(r, offsetof(LocalInfo, LmpSubversion));
    return radio;
}

std::vector<ToshibaFound> DecodeToshibaDevices(ByteSpan records, uint32_t count) {
    std::vector<ToshibaFound> out;
    // Only whole records are decoded: a count of 5 over bytes for 3 records decodes 3.
    const size_t n = std::min<size_t>(count, records.size() / sizeof(RemoteDevice));
    for (size_t i = 0; i < n; ++i) {
        const ByteSpan r = records.subspan(i * sizeof(RemoteDevice), sizeof(RemoteDevice));
        ToshibaFound f;
        f.Address = ReversedAt(r, offsetof(RemoteDevice, Address));
        f.ClassOfDevice = ReadField<uint32_t>(r, offsetof(RemoteDevice, ClassOfDevice));
        f.Name = CleanName(Utf8Text(ReadTextField(r, offsetof(RemoteDevice, Name), 250)));
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<ToshibaAnalyzed> DecodeToshibaAnalyzed(ByteSpan block, uint64_t baseAddress) {
    std::vector<ToshibaAnalyzed> out;
    const auto header = ReadField<AnalyzedListHeader>(block, 0);
    // The list is cut to the header's ByteLength or the block, whichever is shorter; if that is
    // shorter than the header, nothing is decoded.
    const ByteSpan bytes = block.first(std::min<size_t>(block.size(), header.ByteLength));
    if (bytes.size() < sizeof header) return out;
    const PointerBlock mem(bytes, baseAddress);
    const size_t n =
        std::min<size_t>(header.Count, (bytes.size() - sizeof header) / sizeof(AnalyzedAttributes));
    for (size_t i = 0; i < n; ++i) {
        const auto rec =
            ReadField<AnalyzedAttributes>(bytes, sizeof header + i * sizeof(AnalyzedAttributes));
        ToshibaAnalyzed a;
        // Only the first class entry is read. HasClass stays false when there is none or its width
        // is unknown.
        if (rec.ClassIdCount > 0)
            if (const auto e = mem.At(rec.ClassIdList, sizeof(UuidEntry)))
                a.HasClass = ClassFromEntry(ReadField<UuidEntry>(*e, 0), a.Service);
        if (const auto name = mem.At(rec.Name, rec.NameLength))
            a.Service.Name = CleanName(AnsiText(ReadTextField(*name, 0, name->size())));
        if (const auto d = mem.At(rec.Description, rec.DescriptionLength))
            a.Service.Comment = CleanName(AnsiText(ReadTextField(*d, 0, d->size())));
        // The protocol list is fetched as one span of ProtocolCount entries, sized in 64 bits. If
        // At returns nothing, no protocols are added.
        if (const auto list =
                mem.At(rec.ProtocolList, uint64_t{rec.ProtocolCount} * sizeof(ProtocolEntry)))
            for (size_t k = 0; k < rec.ProtocolCount; ++k)
                a.Protocols.push_back(ReadField<ProtocolEntry>(*list, k * sizeof(ProtocolEntry)));
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<std::string> DecodeToshibaComList(ByteSpan block) {
    std::vector<std::string> names;
    if (block.size() < sizeof(ComListHeader)) return names;
    const auto header = ReadField<ComListHeader>(block, 0);
    // Entries are read only while a whole port name fits in the block. Spaces and control bytes
    // are removed and letters upper-cased, so " com3 " gives COM3.
    for (size_t i = 0; i < header.Count; ++i) {
        const size_t at = sizeof header + i * sizeof(ComEntry);
        if (at + sizeof(ComEntry::PortName) > block.size()) break;
        std::string n = ReadTextField(block, at, sizeof(ComEntry::PortName));
        std::erase_if(n, [](unsigned char c) { return c <= ' '; });
        std::transform(n.begin(), n.end(), n.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        names.push_back(std::move(n));
    }
    return names;
}

std::optional<uint8_t> DecodeToshibaChannel(ByteSpan p) {
    // The channel is returned only when the Flags byte has kHasChannel set.
    if (!(ReadField<uint8_t>(p, offsetof(ProtocolParameter, Flags)) & kHasChannel))
        return std::nullopt;
    return ReadField<uint8_t>(p, offsetof(ProtocolParameter, Channel));
}

} // namespace tumoli::bluetooth
