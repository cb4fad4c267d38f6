/*
 * Builds a note's file name, bytes and free path. AddTextNote then writes the note into TmpFile
 * and lists it as ready to send. Choosing the path, writing and listing happen in one hold of
 * TaskLock, so the lists cannot change between the check and the new entry.
 */
#include "download/tasks/text_note.h"

#include "download/tasks/add_download_task.h"
#include "download/tasks/file_naming.h"
#include "platform/code_page.h"
#include "platform/file_io.h"
#include "platform/text_case.h"
#include "records/locks.h"

namespace tumoli::download {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           platform::SameText(text.substr(text.size() - end.size()), end);
}

bool IsPrintableAscii(std::string_view text) {
    // Tabs, CR and LF are below 0x20 and every byte of multibyte UTF-8 is 0x80 or above, so any of
    // them sends the text to quoted-printable.
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// What GBK can hold: the others become "?" as the file's code page makes them.
std::string ThroughCodePage(std::string_view utf8) {
    return platform::GbkToUtf8(platform::Utf8ToGbk(utf8));
}

bool ReferencedByList(const records::FileLists& lists, const std::string& path) {
    // Every line of all three lists is parsed for each candidate path.
    for (const records::TextList* list :
         {&lists.CurrentList, &lists.HistoryList, &lists.HuishouList})
        for (const auto& line : *list) {
            records::TFileInfo r;
            records::ParseFileLine(line, r);
            if (r.LocalPath == path) return true;
        }
    return false;
}

} // namespace

std::string NoteFileName(bool plainText, std::string_view name, std::time_t now) {
    const std::string ext = plainText ? ".txt" : ".vnt";
    std::string file = name.empty()                ? "Note" + ext
                       : EndsWithNoCase(name, ext) ? std::string(name)
                                                   : std::string(name) + ext;
    // The extension check ignores case, so "memo.TXT" is kept as it is.
    if (!IsSafeFileName(file)) file = TimeOfDayName(now) + ext;
    return file;
}

std::string VNoteBodyLine(std::string_view utf8Text) {
    if (IsPrintableAscii(utf8Text)) return "BODY:" + std::string(utf8Text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line = "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
    line.reserve(line.size() + utf8Text.size() * 3);
    for (unsigned char c : utf8Text) {
        // Every byte is escaped, printable ones too: "é" is C3 A9 in UTF-8 and gives "=C3=A9".
        line += '=';
        line += kHex[c >> 4];
        line += kHex[c & 15];
    }
    return line;
}

std::string NoteFileBytes(bool plainText, std::string_view utf8Text) {
    if (plainText) return platform::Utf8ToGbk(utf8Text) + "\r\n";
    // The vNote text passes through GBK and back first, so its body holds the same characters a
    // plain note would.
    return "BEGIN:VNOTE\r\nVERSION:1.1\r\n" + VNoteBodyLine(ThroughCodePage(utf8Text)) +
           "\r\nEND:VNOTE\r\n";
}

std::string FreeNotePath(const records::FileLists& lists, const std::string& folder,
                         const std::string& name) {
    std::string path = folder + name;
    // Only list lines decide, and the counter starts at 2: "Note.vnt" is followed by
    // "Note(2).vnt".
    for (int n = 2; ReferencedByList(lists, path); ++n)
        path = folder + NumberedName(name, n);
    return path;
}

bool AddTextNote(const TaskEnvironment& env, bool plainText, std::string_view name,
                 std::string_view text) {
    const std::string folder = env.AppDir + "TmpFile/";
    platform::ForceDirectories(folder);
    const std::string fileName = NoteFileName(plainText, name, std::time(nullptr));
    bool written = false;
    {
        std::lock_guard lock(records::TaskLock());
        const std::string path = FreeNotePath(*env.Lists, folder, fileName);
        // Written whole or not at all: a failed write leaves no half note.
        written = platform::WriteFileAtomically(path, NoteFileBytes(plainText, text));
        if (written) {
            env.Lists->AddLocalFile(path, records::fsToSend);
            env.Port->RefreshCurrentView();
        }
    }
    // The user is told after TaskLock is released, so tasks that need the lock are not held up
    // while the boxes are shown.
    if (written) return true;
    env.Port->ErrorBox(kTextIoError, kCaptionNotice);
    env.Port->MessageBox(kTextCannotMake, kCaptionNotice, port::BoxButtons::Ok);
    return false;
}

} // namespace tumoli::download
