// What a service lookup hands out, taken the way the program's layer takes
// it: into its result buffer grown no larger than its limit, one result
// after another until the lookup says there are no more.

#include "bluetooth/bluez/service_lookup.h"
#include "scripted_sdp_server.h"

#include <gtest/gtest.h>

using namespace tumoli::bluez;
using namespace tumoli::test;
namespace ws = tumoli::bluetooth::abi::ws;

namespace {

// A record whose service name attribute (0x0100) makes it `size` bytes.
Bytes RecordOfSize(size_t size) {
    const auto put32 = [](Bytes& b, size_t n) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(n >> shift));
    };
    Bytes r{0x37};
    put32(r, size - 5);
    r.insert(r.end(), {0x09, 0x01, 0x00, 0x27});
    put32(r, size - 13);
    r.resize(size, 'n');
    return r;
}

// Every record the layer gets, in order, with its buffer at the largest it
// grows to; a result that does not fit even that ends its list.
std::vector<Bytes> TakenByTheLayer(std::vector<LookupResult> results) {
    tumoli::winsock::Lookup lookup{std::move(results)};
    std::vector<Bytes> taken;
    std::vector<uint8_t> buffer(ws::kServiceResultBufferLimit);
    for (;;) {
        uint32_t length = static_cast<uint32_t>(buffer.size());
        if (tumoli::winsock::LookupNext(&lookup, &length,
                                        reinterpret_cast<ws::QuerySet*>(buffer.data())) != 0)
            break;
        const auto* q = reinterpret_cast<const ws::QuerySet*>(buffer.data());
        const auto* blob = reinterpret_cast<const ws::Blob*>(q->Blob);
        const auto* data = reinterpret_cast<const uint8_t*>(blob->Data);
        taken.emplace_back(data, data + blob->Size);
    }
    EXPECT_EQ(tumoli::winsock::LastError(), tumoli::winsock::kWsaENoMore);
    return taken;
}

} // namespace

// A record too large for any buffer the layer grows to is left out, so the
// Object Push record after it still comes; one that just fits stays.
TEST(ServiceLookup, ARecordPastTheCallersLargestBufferIsLeftOutNotTheRestOfTheList) {
    // The record whose result fills the largest buffer exactly.
    const size_t largest = ws::kServiceResultBufferLimit + 1 -
                           tumoli::winsock::QueryResultSize({{}, std::nullopt, Bytes(1)});
    const Bytes fits = RecordOfSize(largest), tooLarge = RecordOfSize(largest + 1),
                huge = RecordOfSize(128 * 1024);
    EXPECT_EQ(TakenByTheLayer(
                  ServiceResults({kSerialPortRecord, huge, tooLarge, fits, kObjectPushRecord})),
              (std::vector<Bytes>{kSerialPortRecord, fits, kObjectPushRecord}));
}
