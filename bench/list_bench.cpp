// Load and save of a list of 100,000 records (GBK file <-> lines in memory),
// against iconv(1) converting the same file both ways in the same run.
// Prints milliseconds per 1,000 records, the ratios, and peak memory.

#include "platform/code_page.h"
#include "platform/file_io.h"
#include "records/file_info.h"
#include "records/list_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tumoli;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// ru_maxrss is the process's high-water mark in KiB on Linux; it never falls, so peakAfter -
// peakBefore is the growth of the peak, not the memory in use.
long PeakKb() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Builds n formatted lines whose five titles and states cycle together by i % 5; sizes grow as i *
// 1237 bytes, so record 1,000 claims 1,237,000.
records::TextList MakeRecords(int n) {
    static const char* titles[] = {"周杰伦 - 青花瓷", "手机主题 春节快乐", "Nokia N73 铃声",
                                   "三国志 Java 游戏", "电子书：红楼梦"};
    records::TextList lines;
    lines.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        records::TFileInfo r;
        r.State = i % 5;
        r.Title = std::string(titles[i % 5]) + " " + std::to_string(i);
        r.FileName = "file" + std::to_string(i) + ".mp3";
        r.LocalPath = "/home/user/.local/share/tumoli/downloads/" + r.FileName;
        r.DownUrl = "http://portal.example.com/down/" + std::to_string(i) + "/" + r.FileName;
        r.InfoUrl = "http://portal.example.com/info/" + std::to_string(i);
        r.SizeText = records::SizeTextOfBytes(i * 1237);
        r.CreateTime = "2026-12-13 08:05:09";
        r.Checked = true;
        r.IconPath = "/home/user/.local/share/tumoli/gameIcons/" + std::to_string(i) + ".jpg";
        lines.push_back(records::FormatFileLine(r));
    }
    return lines;
}

// Wall time of a shell command, best of `rounds`.
double TimeCommand(const std::string& cmd, int rounds) {
    // A command that fails makes this return -1 at once, which then shows up as negative iconv
    // figures and ratios.
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        if (std::system(cmd.c_str()) != 0) return -1;
        best = std::min(best, Ms(Clock::now() - t0));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = 5;
    char tmpl[] = "/tmp/tumoli-list-bench-XXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    const std::string gbkFile = dir + "Current.btd", utf8File = dir + "utf8.txt";

    const long peakBefore = PeakKb();
    records::TextList lines = MakeRecords(n);
    // Saving first creates the GBK file that every load below reads.
    if (!records::SaveListFile(gbkFile, lines)) return 1;

    // The first load of the process makes the conversion tables: a start-up
    // pays that once.
    double firstLoad = 0;
    {
        records::TextList loaded;
        // Timed once only: the table-making cost happens on the first load of the process and
        // wouldn't recur in later rounds.
        const auto t0 = Clock::now();
        if (records::LoadListFile(gbkFile, loaded) != records::ListLoad::Loaded) return 1;
        firstLoad = Ms(Clock::now() - t0);
    }
    // The same list with each line ended by CR alone, as old lists may be.
    const std::string crFile = dir + "cr.btd";
    {
        std::string bytes = *platform::ReadFileBytes(gbkFile), cr;
        cr.reserve(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r')) cr += bytes[i];
        if (!platform::WriteFileAtomically(crFile, cr)) return 1;
    }
    double crLoad = 1e300;
    for (int i = 0; i < rounds; ++i) {
        records::TextList loaded;
        const auto t0 = Clock::now();
        if (records::LoadListFile(crFile, loaded) != records::ListLoad::Loaded) return 1;
        crLoad = std::min(crLoad, Ms(Clock::now() - t0));
        // Loading CR-ended lines must give exactly the original lines, or the run fails.
        if (loaded != lines) return 1;
    }

    double load = 1e300, save = 1e300, parse = 1e300;
    // Each round times load, parse and save separately; each minimum is kept on its own, so the
    // three best figures may come from different rounds.
    for (int i = 0; i < rounds; ++i) {
        records::TextList loaded;
        auto t0 = Clock::now();
        if (records::LoadListFile(gbkFile, loaded) != records::ListLoad::Loaded) return 1;
        load = std::min(load, Ms(Clock::now() - t0));
        if (loaded != lines) return 1;

        t0 = Clock::now();
        int ok = 0;
        for (const auto& l : loaded) {
            records::TFileInfo r;
            ok += records::ParseFileLine(l, r) == records::LineParse::Ok;
        }
        parse = std::min(parse, Ms(Clock::now() - t0));
        // Every line must parse as Ok, or the run ends with status 1.
        if (ok != n) return 1;

        t0 = Clock::now();
        // The save overwrites the same file, so the next round loads what the previous round
        // saved.
        if (!records::SaveListFile(gbkFile, loaded)) return 1;
        save = std::min(save, Ms(Clock::now() - t0));
    }
    const long peakAfter = PeakKb();

    // The peer: iconv(1) doing the same conversions on the same file (its
    // output written too, as our save writes).
    const double iconvLoad =
        TimeCommand("iconv -f GBK -t UTF-8 '" + gbkFile + "' > '" + utf8File + "'", rounds);
    const double iconvSave =
        TimeCommand("iconv -f UTF-8 -t GBK '" + utf8File + "' > '" + dir + "back.btd'", rounds);

    // Scales totals to milliseconds per 1,000 records: with n = 100,000, per is 0.01, so a 250 ms
    // load prints as 2.5.
    const double per = 1000.0 / n;
    std::printf("list of %d records, %zu bytes on disk, best of %d rounds\n", n,
                platform::ReadFileBytes(gbkFile)->size(), rounds);
    std::printf("  load  %8.3f ms per 1,000 records (iconv -f GBK: %8.3f)  ratio %.2f\n",
                load * per, iconvLoad * per, load / iconvLoad);
    std::printf(
        "  load, the process's first (tables made) %8.3f ms per 1,000 records, ratio %.2f\n",
        firstLoad * per, firstLoad / iconvLoad);
    std::printf("  load, lines ended by CR alone %8.3f ms per 1,000 records, ratio %.2f\n",
                crLoad * per, crLoad / iconvLoad);
    std::printf("  save  %8.3f ms per 1,000 records (iconv -t GBK: %8.3f)  ratio %.2f\n",
                save * per, iconvSave * per, save / iconvSave);
    std::printf("  parse %8.3f ms per 1,000 records into TFileInfo\n", parse * per);
    std::printf("  peak memory %ld KiB (%ld KiB above the process's start)\n", peakAfter,
                peakAfter - peakBefore);
    // Removes the temporary directory with both list files and iconv's outputs.
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
