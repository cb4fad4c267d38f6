#pragma once
// Record lines for tests of the workers: a to-send line for a file, and a
// list as "title:state" per line.

#include "records/file_info.h"
#include "records/file_lists.h"

#include <string>
#include <vector>

namespace tumoli::test {

inline std::string FileLine(const std::string& path, int state, const std::string& title) {
    records::TFileInfo r;
    r.State = state;
    r.Title = title;
    r.FileName = records::FileNameOf(path);
    r.LocalPath = path;
    return records::FormatFileLine(r);
}

inline std::vector<std::string> Summary(const records::TextList& list) {
    std::vector<std::string> out;
    for (const auto& line : list) {
        records::TFileInfo r;
        records::ParseFileLine(line, r);
        out.push_back(r.Title + ":" + std::to_string(r.State));
    }
    return out;
}

} // namespace tumoli::test
