/*
 * Holds the new-task dialog's logic outside any window: the starting folder list, the default note
 * name, and the confirm step, which either writes a text note or hands the address fields to
 * AddDownloadTask and reports whether the dialog may close.
 */
#include "download/tasks/new_task_form.h"

#include "download/tasks/add_download_task.h"
#include "download/tasks/file_naming.h"
#include "download/tasks/text_note.h"

#include <string_view>

namespace tumoli::download {

std::vector<std::string> InitialFolders(const std::vector<std::string>& saved,
                                        const std::string& appDir) {
    if (!saved.empty()) return saved;
    // appDir is joined as is, with no separator added.
    return {appDir + "downloads/"};
}

std::string DefaultNoteName(std::time_t now) {
    return "Note" + TimeOfDayName(now);
}

namespace {
// The memo's text with its lines ended by CR LF, as the note stores them; a
// text box on this desktop ends them with LF alone.
std::string CrLfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // An LF that already follows a CR is left alone, so mixed input is not doubled:
        // "a\r\nb\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}
} // namespace

NewTaskOutcome ConfirmNewTask(const TaskEnvironment& env, const NewTaskFields& f,
                              ProbeCancel* cancel) {
    NewTaskOutcome outcome;
    if (f.TextPage) {
        outcome.Close = AddTextNote(env, f.PlainText, f.TextName, CrLfLines(f.Text));
        return outcome;
    }
    if (f.Url.empty()) {
        env.Port->MessageBox(kTextBadAddress, kCaptionNotice, port::BoxButtons::Ok);
        // Close stays false, so the dialog remains open for a corrected address.
        return outcome;
    }
    DownloadRequest request;
    request.URL = f.Url;
    request.Folder = f.Folder;
    request.FileName = f.FileName;
    request.IconURL = f.IconUrl;
    request.InfoURL = f.InfoUrl;
    request.DisplayName = f.Remark;
    const AddResult added = AddDownloadTask(env, request, cancel);
    outcome.Close = added.Started;
    outcome.Folder = added.Folder;
    return outcome;
}

} // namespace tumoli::download
