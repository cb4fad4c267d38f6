#pragma once
// The texts a download task writes into its record and row.

#include <cstdint>
#include <string>

namespace tumoli::download {

// Up to 1,000,000 bytes in K, above in M, with at most one decimal, cut
// rather than rounded: 905,218 gives "905.2K", 25,000 "25K", 2,512,345 "2.5M".
std::string TaskSizeText(int64_t bytes);

// "37%": progress × 100 ÷ length, whole numbers; "" for an unknown length.
std::string PercentText(int64_t progress, int64_t length);

} // namespace tumoli::download
