// The records one stack fills (KEST_FUZZ_STACK: 0 BlueSoleil, 1 WidComm,
// 2 Toshiba, 3 Microsoft), decoded from arbitrary bytes after a first byte
// the seeds share. Pointer records are read as lying at a fixed base
// address, so their pointers can be aimed inside.

#include "bluetooth/stack/stack_records.h"

#include <cstring>

using namespace tumoli::bluetooth;

namespace {
constexpr uint64_t kBase = 0x10000;

uint32_t Word(ByteSpan b) {
    uint32_t v = 0;
    std::memcpy(&v, b.data(), std::min<size_t>(4, b.size()));
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ByteSpan rest(data + 1, size - 1);
    switch (KEST_FUZZ_STACK) {
    case 0:
        (void)DecodeBlueSoleilLocalInfo(rest);
        (void)DecodeBlueSoleilInquiry(rest, Word(rest));
        (void)DecodeBlueSoleilRemoteInfo(rest);
        (void)DecodeBlueSoleilBrowse(rest, Word(rest));
        (void)DecodeBlueSoleilSppChannel(rest);
        break;
    case 1:
        (void)DecodeWidCommVersionInfo(rest);
        (void)DecodeWidCommInquiry(rest);
        (void)DecodeWidCommServices(rest);
        break;
    case 2:
        (void)DecodeToshibaLocalInfo(rest);
        (void)DecodeToshibaDevices(rest, Word(rest));
        (void)DecodeToshibaAnalyzed(rest, kBase);
        (void)DecodeToshibaChannel(rest);
        (void)DecodeToshibaComList(rest);
        break;
    case 3:
        (void)DecodeMsRadioInfo(rest);
        (void)DecodeMsDeviceInfo(rest);
        (void)DecodeMsLookupResult(rest, kBase);
        break;
    }
    return 0;
}
