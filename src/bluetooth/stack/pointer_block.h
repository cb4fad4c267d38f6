#pragma once
// Following the pointers of a 64-bit record inside the block it lies in: a
// pointer is good only when what it points to lies wholly inside the block.

#include "bluetooth/stack/record_bytes.h"

#include <optional>
#include <string>

namespace tumoli::bluetooth {

class PointerBlock {
public:
    PointerBlock(ByteSpan block, uint64_t baseAddress) : block_(block), base_(baseAddress) {}

    // The bytes [pointer, pointer + length), or nothing for 0 or a pointer
    // that leads outside the block.
    std::optional<ByteSpan> At(uint64_t pointer, uint64_t length) const {
        if (pointer == 0 || pointer < base_) return std::nullopt;
        const uint64_t offset = pointer - base_;
        if (!FitsIn(block_.size(), offset, length)) return std::nullopt;
        return block_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
    }

    // A NUL-terminated text at pointer, up to its NUL or the block's end.
    std::optional<std::string> Text(uint64_t pointer) const {
        const auto start = At(pointer, 0);
        if (!start) return std::nullopt;
        const uint64_t offset = pointer - base_;
        return ReadTextField(block_, static_cast<size_t>(offset), block_.size());
    }

    ByteSpan Block() const { return block_; }

private:
    ByteSpan block_;
    uint64_t base_;
};

} // namespace tumoli::bluetooth
