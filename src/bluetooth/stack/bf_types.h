#pragma once
// The shared types of the Bluetooth layer: addresses, UUIDs, the stack and
// transport enumerations with their one-byte sets, byte arrays, and the one
// exception every failure of the layer raises (a message text, no code).

#include "bluetooth/stack/bluetooth_address.h"
#include "bluetooth/stack/stack_abi.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tumoli::bluetooth {

using TBFByteArray = std::vector<uint8_t>;

// The Windows GUID layout.
struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4{};
    friend bool operator==(const TGUID&, const TGUID&) = default;
};

enum TBFAPITransport : uint8_t { atBluetooth = 0, atIrDA = 1, atCOM = 2 };
enum TBFBluetoothAPI : uint8_t { baBlueSoleil = 0, baWinSock = 1, baWidComm = 2, baToshiba = 3 };
// How many stacks there are: one more than the last value above.
inline constexpr size_t kBluetoothApiCount = baToshiba + 1;

// A set holds the bit 2^ordinal in one byte.
template <class E> class TBFSet {
public:
    constexpr TBFSet() = default;
    constexpr TBFSet(std::initializer_list<E> items) {
        for (E e : items)
            Include(e);
    }
    constexpr void Include(E e) { bits_ = static_cast<uint8_t>(bits_ | (1u << e)); }
    constexpr void Exclude(E e) { bits_ = static_cast<uint8_t>(bits_ & ~(1u << e)); }
    constexpr bool Contains(E e) const { return (bits_ >> e) & 1u; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint8_t Bits() const { return bits_; }
    friend constexpr bool operator==(TBFSet, TBFSet) = default;

private:
    uint8_t bits_ = 0;
};
using TBFAPITransports = TBFSet<TBFAPITransport>;
using TBFBluetoothAPIs = TBFSet<TBFBluetoothAPI>;

// Every failure the layer reports: an English message text.
class BFError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tumoli::bluetooth
