#pragma once
// Text notes for the phone: a text saved as a plain text file or as a vNote
// in "TmpFile/" and listed as ready to send. Called on the GUI thread.

#include "download/tasks/task_environment.h"
#include "records/file_lists.h"

#include <ctime>
#include <string>
#include <string_view>

namespace tumoli::download {

inline constexpr const char* kTextIoError = "file I/O Error.";
inline constexpr const char* kTextCannotMake = "无法生成";

// The note's file name: the name with ".txt" (or ".vnt") unless it already
// ends so; "Note.txt" (or "Note.vnt") for an empty name; the time-of-day name
// with the extension for one that is not a plain file name.
std::string NoteFileName(bool plainText, std::string_view name, std::time_t now);

// The vNote body line. A text of printable ASCII stays as it is; any other
// byte (line breaks, controls, non-ASCII) makes the whole UTF-8 text
// quoted-printable, every byte as "=XX", so the object stays well-formed.
std::string VNoteBodyLine(std::string_view utf8Text);

// The whole file: the text in GBK with CR LF for a plain note; the four
// vNote lines otherwise. Characters GBK lacks become "?" in both forms.
std::string NoteFileBytes(bool plainText, std::string_view utf8Text);

// The path for a note named `name` in `folder`: that name, or "Note(2).vnt",
// "Note(3).vnt" ... while a line of one of the lists refers to the file. The
// caller holds TaskLock.
std::string FreeNotePath(const records::FileLists& lists, const std::string& folder,
                         const std::string& name);

// Writes the note and lists it as ready to send; false (after telling the
// user) when it could not be written.
bool AddTextNote(const TaskEnvironment& env, bool plainText, std::string_view name,
                 std::string_view text);

} // namespace tumoli::download
