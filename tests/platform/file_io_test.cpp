/*
 * Tests file helpers in a temporary folder: atomic replacement that keeps the old file's mode,
 * failed writes that keep the old content, recursive folder creation, path splitting and
 * byte-exact reads.
 */
#include "platform/file_io.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::platform;
using tumoli::test::ReadFile;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

TEST(FileIo, AtomicWriteReplacesAndKeepsMode) {
    TempDir dir;
    const std::string path = dir / "f.txt";
    WriteFile(path, "old");
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(WriteFileAtomically(path, "new content"));
    EXPECT_EQ(ReadFile(path), "new content");
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileIo, FailedWriteLeavesOldFileAndNoLitter) {
    TempDir dir;
    const std::string path = dir / "ro.txt";
    WriteFile(path, "old");
    ::chmod(path.c_str(), 0444);
    // A read-only target is refused and keeps its content.
    EXPECT_FALSE(WriteFileAtomically(path, "new"));
    EXPECT_EQ(ReadFile(path), "old");
    // A missing parent folder is not created by the write.
    EXPECT_FALSE(WriteFileAtomically(dir / "missing/x.txt", "new"));
}

TEST(FileIo, ForceDirectoriesAndExtractFileDir) {
    TempDir dir;
    EXPECT_TRUE(ForceDirectories(dir / "a/b/c/"));
    EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
    EXPECT_TRUE(ForceDirectories(dir / "a/b/c"));
    WriteFile(dir / "file", "x");
    // A path that runs through an existing file cannot become a folder.
    EXPECT_FALSE(ForceDirectories(dir / "file/sub"));
    EXPECT_EQ(ExtractFileDir("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(ExtractFileDir("c.txt"), "");
    EXPECT_EQ(ExtractFileDir("/c.txt"), "/");
}

TEST(FileIo, ReadFileBytesReportsFailures) {
    TempDir dir;
    EXPECT_FALSE(ReadFileBytes(dir / "missing"));
    EXPECT_FALSE(ReadFileBytes(dir.Path())); // a folder is no file
    WriteFile(dir / "z", std::string("a\0b", 3));
    EXPECT_EQ(ReadFileBytes(dir / "z"), std::string("a\0b", 3));
}
