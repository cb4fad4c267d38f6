#pragma once
// The ways a streaming parser may meet its input: whole, cut in two at every
// point, and byte by byte. A parser that keeps its state between calls gives
// the same result for each.

#include <string_view>
#include <vector>

namespace tumoli::test {

inline std::vector<std::vector<std::string_view>> EverySplit(std::string_view bytes) {
    std::vector<std::vector<std::string_view>> ways{{bytes}};
    for (size_t cut = 0; cut <= bytes.size(); ++cut)
        ways.push_back({bytes.substr(0, cut), bytes.substr(cut)});
    std::vector<std::string_view> single;
    for (size_t i = 0; i < bytes.size(); ++i)
        single.push_back(bytes.substr(i, 1));
    ways.push_back(single);
    return ways;
}

} // namespace tumoli::test
