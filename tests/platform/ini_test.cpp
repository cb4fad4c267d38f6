/*
 * Tests the INI layer at three levels. IniDocument parses text and edits it in place; IniFile
 * loads a file from disk, converts it and saves it; the profile functions read or write one key
 * per call. Section and key names match in any case, and the first match wins. Writing changes
 * only the line it touches, or appends new lines ending in CRLF. Files on disk hold GBK text,
 * which the API returns as UTF-8.
 */
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::platform;
using tumoli::test::ReadFile;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {
// Parses text into a document of the given encoding, UTF-8 unless stated.
IniDocument Doc(const std::string& text, TextEncoding enc = TextEncoding::Utf8) {
    IniDocument d(enc);
    d.Parse(text);
    return d;
}
} // namespace

TEST(IniDocument, Reading) {
    const auto d = Doc("; note\r\n"
                       "[General]\r\n"
                       "  AutoUpdate =  1  \r\n"
                       "Path=a=b\r\n"
                       "[general]\r\n"
                       "AutoUpdate=2\r\n"
                       "[Other]\n"
                       "Key=first\n"
                       "key=second\n"
                       ";Hidden=1\n"
                       "Empty=\n");
    // std::nullopt marks a lookup that must find nothing.
    struct Case {
        const char *section, *key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"General", "AutoUpdate", "1"}, // blanks around the value dropped
        {"GENERAL", "autoupdate", "1"}, // names match in any case; first section wins
        {"General", "Path", "a=b"},     // the value runs to the end of the line
        {"Other", "KEY", "first"},      // first key of a name wins
        {"Other", "Empty", ""},
        {"Other", ";Hidden", std::nullopt}, // comment lines hold no keys
        {"Other", "AutoUpdate", std::nullopt},
        {"Missing", "Key", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.Read(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(IniDocument, WritingKeepsEverythingElseByteForByte) {
    const std::string before = "; hand-made\r\n"
                               "[General]\r\n"
                               "AutoUpdate=0\r\n"
                               "Custom = keep me \r\n"
                               "\r\n"
                               "[Unknown]\n"
                               "x=\xB4\xFD\n";
    // The unknown section's raw GBK bytes must come back unchanged.
    auto d = Doc(before, TextEncoding::Gbk);
    // The line takes the key name as spelled in this call, so AUTOUPDATE replaces AutoUpdate.
    d.Write("general", "AUTOUPDATE", "1");        // replaced in place
    d.Write("General", "NewKey", "v");            // appended to its section, before the blank line
    // New sections and keys end in CRLF, even where the file's other lines end in LF.
    d.Write("Download", "DefaultDownPath", "/x"); // new section at the end
    EXPECT_EQ(d.Serialize(), "; hand-made\r\n"
                             "[General]\r\n"
                             "AUTOUPDATE=1\r\n"
                             "Custom = keep me \r\n"
                             "NewKey=v\r\n"
                             "\r\n"
                             "[Unknown]\n"
                             "x=\xB4\xFD\n"
                             "[Download]\r\n"
                             "DefaultDownPath=/x\r\n");
}

TEST(IniDocument, LastLineWithoutLineEndAndEmptyFile) {
    // The last line has no line end, so one is added before the new key is appended.
    auto d = Doc("[A]\r\nk=1");
    d.Write("A", "j", "2");
    d.Write("B", "k", "3");
    EXPECT_EQ(d.Serialize(), "[A]\r\nk=1\r\nj=2\r\n[B]\r\nk=3\r\n");

    auto empty = Doc("");
    empty.Write("S", "k", "v");
    EXPECT_EQ(empty.Serialize(), "[S]\r\nk=v\r\n");
}

TEST(IniDocument, LineBreaksInValuesCannotAddKeys) {
    auto d = Doc("");
    d.Write("S", "k", "a\r\n[Evil]\r\nx=1");
    // Each CR and each LF becomes a space, so the value reads back with two spaces at each break
    // and no Evil section exists.
    EXPECT_EQ(d.Read("S", "k"), "a  [Evil]  x=1");
    EXPECT_EQ(d.Read("Evil", "x"), std::nullopt);
}

TEST(IniDocument, GbkNamesDoNotFoldTrailBytes) {
    // Two characters whose GBK trail bytes are 'Z' and 'z': a plain ASCII
    // fold would take one for the other.
    const std::string upper = GbkToUtf8("\x81Z"), lower = GbkToUtf8("\x81z");
    ASSERT_NE(upper, lower);
    // Names are compared per character, so a GBK pair whose trail byte is 'Z' and one whose trail
    // byte is 'z' stay apart.
    auto d = Doc("[S]\r\n\x81Z=upper\r\n\x81z=lower\r\n", TextEncoding::Gbk);
    EXPECT_EQ(d.Read("S", lower), "lower");
    EXPECT_EQ(d.Read("S", upper), "upper");
}

TEST(IniFile, TypedValues) {
    TempDir dir;
    WriteFile(dir / "c.ini", "[N]\r\ndec=12\r\nhex=0x10\r\ndollar=$ff\r\nbad=12abc\r\n"
                             "neg=-3\r\nyes=1\r\nno=0\r\nword=abc\r\n");
    IniFile ini(dir / "c.ini");
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadInteger("N", "dec", 0), 12);
    // A 0x or $ prefix marks hexadecimal, so $ff gives 255; trailing non-digits, as in 12abc, make
    // the value invalid and return the default.
    EXPECT_EQ(ini.ReadInteger("N", "hex", 0), 16);
    EXPECT_EQ(ini.ReadInteger("N", "dollar", 0), 255);
    EXPECT_EQ(ini.ReadInteger("N", "bad", 7), 7);
    EXPECT_EQ(ini.ReadInteger("N", "neg", 0), -3);
    EXPECT_EQ(ini.ReadInteger("N", "missing", 9), 9);
    EXPECT_TRUE(ini.ReadBool("N", "yes", false));
    EXPECT_FALSE(ini.ReadBool("N", "no", true));
    // ReadBool takes the value as a number, so a non-numeric value gives the default.
    EXPECT_TRUE(ini.ReadBool("N", "word", true)); // not a number: the default
    EXPECT_EQ(ini.ReadString("N", "missing", "dflt"), "dflt");
}

TEST(IniFile, ChineseValuesAreGbkOnDisk) {
    TempDir dir;
    IniFile ini(dir / "c.ini");
    // A missing file loads as an empty document rather than failing.
    ASSERT_TRUE(ini.Load()); // missing file: empty document
    ini.WriteString("Download", "DefaultDownPath", "/home/用户/下载");
    ASSERT_TRUE(ini.Save());
    const std::string bytes = ReadFile(dir / "c.ini");
    // The value is stored in GBK: these four bytes are 用户, which would not appear if the file held
    // UTF-8.
    EXPECT_NE(bytes.find("/home/\xD3\xC3\xBB\xA7/"), std::string::npos);
    IniFile again(dir / "c.ini");
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.ReadString("Download", "DefaultDownPath", ""), "/home/用户/下载");
}

TEST(ProfileFunctions, SingleKeyCalls) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    EXPECT_EQ(GetPrivateProfileString("A", "k", "none", path), "none");
    ASSERT_TRUE(WritePrivateProfileString("A", "k", " spaced ", path));
    // Section and key match in any case, and the value is trimmed on reading, while the file keeps
    // the blanks as written.
    EXPECT_EQ(GetPrivateProfileString("a", "K", "none", path), "spaced");
    EXPECT_EQ(ReadFile(path), "[A]\r\nk= spaced \r\n");
}

TEST(ProfileFunctions, ReadOnlyFileIsNotChanged) {
    TempDir dir;
    const std::string path = dir / "ro.ini";
    WriteFile(path, "[A]\r\nk=1\r\n");
    ::chmod(path.c_str(), 0444);
    // The read-only file makes the write fail and leaves it unchanged.
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "2", path));
    EXPECT_EQ(ReadFile(path), "[A]\r\nk=1\r\n");
}
