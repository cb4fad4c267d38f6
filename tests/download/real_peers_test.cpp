// Downloads from real servers: nginx over HTTP and vsftpd over FTP, every
// file compared byte for byte with its source.

#include "download/download_run.h"
#include "download/engine/local_file.h"
#include "support/peers.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

using namespace tumoli;
using namespace tumoli::test;
using download::DownloadSettings;

namespace {

class RealPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(root_.Path().c_str(), 0755);
        ::mkdir((root_ / "files").c_str(), 0755);
        // The pattern is 3,145,745 bytes long, well past the 1,000,000 and 2,000,000 byte resume
        // points used below. The 17 bytes beyond a round size leave an odd tail at the end of the
        // body.
        a_ = TestPattern(3 * 1024 * 1024 + 17, 21);
        WriteFile(root_ / "files/a.bin", a_);
        WriteFile(root_ / "files/empty.bin", "");
    }
    TempDir root_;
    TempDir out_;
    std::string a_;
};

} // namespace

TEST_F(RealPeers, NginxPlainRangeRedirectChunkedAndMissing) {
    NginxPeer nginx(root_.Path());
    ASSERT_TRUE(nginx.Running()) << "nginx did not start";

    DownloadRun plain;
    // The last argument is the number of bytes already on disk, so 0 means a download from the
    // first byte.
    plain.c.StartDownload(nginx.Url("/files/a.bin"), out_ / "plain", true, 0);
    ASSERT_TRUE(plain.Finish());
    EXPECT_EQ(plain.events.back(), "completed");
    EXPECT_TRUE(ReadFile(out_ / "plain") == a_);

    // The file starts with the first 1,000,000 bytes of a_ and the run is told to continue from
    // there. A 206 reply among the received messages shows the server sent only the rest of the
    // file.
    WriteFile(out_ / "resumed", a_.substr(0, 1000000));
    DownloadRun resumed;
    resumed.c.StartDownload(nginx.Url("/files/a.bin"), out_ / "resumed", true, 1000000);
    ASSERT_TRUE(resumed.Finish());
    EXPECT_EQ(resumed.events.back(), "completed");
    EXPECT_NE(std::find_if(resumed.messages.begin(), resumed.messages.end(),
                           [](const std::string& m) { return m.rfind("2:HTTP/1.1 206", 0) == 0; }),
              resumed.messages.end());
    EXPECT_TRUE(ReadFile(out_ / "resumed") == a_);

    DownloadRun redirected;
    redirected.c.StartDownload(nginx.Url("/redirect"), out_ / "redirected", true, 0);
    ASSERT_TRUE(redirected.Finish());
    // The redirect to /files/a.bin must be reported exactly once before the file arrives.
    EXPECT_EQ(redirected.Count("redirect " + nginx.Url("/files/a.bin")), 1);
    EXPECT_EQ(redirected.events.back(), "completed");
    EXPECT_TRUE(ReadFile(out_ / "redirected") == a_);

    DownloadRun chunked;
    chunked.c.StartDownload(nginx.Url("/chunked/a.bin"), out_ / "chunked", true, 0);
    ASSERT_TRUE(chunked.Finish());
    EXPECT_EQ(chunked.events.back(), "completed");
    // Completion alone would not show how the body came. This check looks for a received head
    // announcing chunked encoding, which proves that decoder path was taken.
    EXPECT_NE(std::find_if(chunked.messages.begin(), chunked.messages.end(),
                           [](const std::string& m) {
                               return m.rfind("2:", 0) == 0 &&
                                      m.find("Transfer-Encoding: chunked") != std::string::npos;
                           }),
              chunked.messages.end());
    EXPECT_TRUE(ReadFile(out_ / "chunked") == a_);

    DownloadRun empty;
    empty.c.StartDownload(nginx.Url("/files/empty.bin"), out_ / "empty", true, 0);
    // An empty body must still end as completed rather than as an error.
    ASSERT_TRUE(empty.Finish());
    EXPECT_EQ(empty.events.back(), "completed");

    DownloadRun missing;
    missing.c.StartDownload(nginx.Url("/files/none.bin"), out_ / "missing", true, 0);
    ASSERT_TRUE(missing.Finish());
    // The status line of a 404 reply is passed through as the error text.
    EXPECT_EQ(missing.events.back(), "error 404 Not Found");
}

// A plain body of known length goes from the socket to the file without
// passing through the program: the file and every progress event must be
// exactly what reading it would give, from the start and resumed.
TEST_F(RealPeers, ASplicedBodyIsByteIdenticalWithTheSameProgress) {
    NginxPeer nginx(root_.Path());
    ASSERT_TRUE(nginx.Running()) << "nginx did not start";
    struct Case {
        const char* name;
        int64_t start; // bytes already on disk
    };
    // The run is done twice, once from an empty file and once with 1,000,000 bytes already on
    // disk.
    for (const Case c : {Case{"whole", 0}, Case{"resumed", 1000000}}) {
        const std::string path = out_ / c.name;
        // For the whole case the substring is empty, so the file is created with length 0.
        WriteFile(path, a_.substr(0, static_cast<size_t>(c.start)));
        DownloadRun run;
        // Each event names the bytes on disk: never one more, never one less.
        BodyWatch watch(run, path);
        run.c.StartDownload(nginx.Url("/files/a.bin"), path, true, c.start);
        ASSERT_TRUE(run.Finish()) << c.name;
        EXPECT_EQ(run.events.back(), "completed") << c.name;
        // Exactly one transition of the body machine is expected, from Read to Spliced, with no
        // fallback back to reading.
        EXPECT_EQ(watch.body, std::vector<std::string>{"Read>Spliced"}) << c.name;
        EXPECT_TRUE(ReadFile(path) == a_) << c.name;
        EXPECT_TRUE(watch.onDisk) << c.name;
        const std::vector<int64_t>& positions = watch.positions;
        ASSERT_GT(positions.size(), 2u) << c.name;
        EXPECT_GE(positions.front(), c.start) << c.name; // the head alone may come first
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << c.name;
        // The last progress event must equal the full 3,145,745 bytes, matching what is on disk.
        EXPECT_EQ(positions.back(), static_cast<int64_t>(a_.size())) << c.name;
        EXPECT_EQ(run.c.FileLength(), static_cast<int32_t>(a_.size())) << c.name;
    }

    // Dropped bytes take the same path and end the same way.
    DownloadRun dropped;
    std::vector<std::string> body;
    // Only transitions of the body machine are recorded. Other machines report through the same
    // hook and are ignored.
    dropped.c.Trace = [&](std::string_view machine, std::string_view from, std::string_view to) {
        if (machine == "body") body.push_back(std::string(from) + ">" + std::string(to));
    };
    // Writing to /dev/null throws the bytes away, yet Progress must still count all 3,145,745 of
    // them.
    dropped.c.StartDownload(nginx.Url("/files/a.bin"), "/dev/null", true, 0);
    ASSERT_TRUE(dropped.Finish());
    EXPECT_EQ(dropped.events.back(), "completed");
    EXPECT_EQ(body, std::vector<std::string>{"Read>Spliced"});
    EXPECT_EQ(dropped.c.Progress(), static_cast<int32_t>(a_.size()));
}

TEST_F(RealPeers, VsftpdPassiveActiveAndResume) {
    VsftpdPeer ftp(root_.Path());
    ASSERT_TRUE(ftp.Running()) << "vsftpd did not start";

    DownloadRun passive;
    passive.c.StartDownload(ftp.Url("/files/a.bin"), out_ / "passive", true, 0);
    ASSERT_TRUE(passive.Finish());
    EXPECT_EQ(passive.events.back(), "completed");
    EXPECT_TRUE(ReadFile(out_ / "passive") == a_);
    EXPECT_EQ(passive.c.FileLength(), static_cast<int32_t>(a_.size()));
    EXPECT_EQ(passive.c.Last_Modified().size(), 19u); // from MDTM

    DownloadRun active;
    // Clearing FtpPASVMode makes the data connection come from the server, the active variant of
    // the same transfer.
    active.c.Set(&DownloadSettings::FtpPASVMode, false);
    active.c.StartDownload(ftp.Url("/files/a.bin"), out_ / "active", true, 0);
    ASSERT_TRUE(active.Finish());
    EXPECT_EQ(active.events.back(), "completed");
    EXPECT_TRUE(ReadFile(out_ / "active") == a_);

    // A resume checks the file by the first transfer's length and date.
    ASSERT_NE(passive.c.Session(), nullptr);
    // The passive run's validator, which starts with "FTP ", becomes the If-Range of the resume
    // below.
    const std::string date = passive.c.Session()->Validator();
    EXPECT_EQ(date.rfind("FTP ", 0), 0u) << date;
    WriteFile(out_ / "resumed", a_.substr(0, 2000000));
    DownloadRun resumed;
    resumed.c.Set(&DownloadSettings::KnownLength, int64_t(a_.size()));
    resumed.c.Set(&DownloadSettings::IfRange, date);
    // With the known length and a matching date, the run may continue at byte 2,000,000, and a
    // REST 2000000 command must appear among the sent messages.
    resumed.c.StartDownload(ftp.Url("/files/a.bin"), out_ / "resumed", true, 2000000);
    ASSERT_TRUE(resumed.Finish());
    EXPECT_EQ(resumed.events.back(), "completed");
    EXPECT_TRUE(ReadFile(out_ / "resumed") == a_);
    EXPECT_NE(std::find(resumed.messages.begin(), resumed.messages.end(), "1:REST 2000000"),
              resumed.messages.end());

    // The same bytes on disk from a file of another date: never REST.
    WriteFile(out_ / "older", a_.substr(0, 2000000));
    DownloadRun older;
    older.c.Set(&DownloadSettings::KnownLength, int64_t(a_.size()));
    // This date differs from the server's, so resuming would join two different files.
    older.c.Set(&DownloadSettings::IfRange, "FTP 19990101000000");
    older.c.StartDownload(ftp.Url("/files/a.bin"), out_ / "older", true, 2000000);
    ASSERT_TRUE(older.Finish());
    EXPECT_EQ(older.events.back().rfind("error 11 ", 0), 0u) << older.events.back();
    // After the date mismatch the partial file is cut back to zero bytes instead of being
    // extended.
    EXPECT_EQ(ReadFile(out_ / "older").size(), 0u);
    EXPECT_EQ(std::find(older.messages.begin(), older.messages.end(), "1:REST 2000000"),
              older.messages.end());

    DownloadRun missing;
    missing.c.StartDownload(ftp.Url("/files/none.bin"), out_ / "missing", true, 0);
    ASSERT_TRUE(missing.Finish());
    // A missing FTP file yields error 550, the server's reply code, followed by its text.
    EXPECT_EQ(missing.events.back().substr(0, 10), "error 550 ");
}
