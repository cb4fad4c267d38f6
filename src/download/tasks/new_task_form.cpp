#include "download/tasks/new_task_form.h"

#include "download/tasks/add_download_task.h"
#include "download/tasks/file_naming.h"
#include "download/tasks/text_note.h"

namespace tumoli::download {

std::vector<std::string> InitialFolders(const std::vector<std::string>& saved,
                                        const std::string& appDir) {
    if (!saved.empty()) return saved;
    return {appDir + "downloads/"};
}

std::string DefaultNoteName(std::time_t now) {
    return "Note" + TimeOfDayName(now);
}

NewTaskOutcome ConfirmNewTask(const TaskEnvironment& env, const NewTaskFields& f) {
    NewTaskOutcome outcome;
    if (f.TextPage) {
        outcome.Close = AddTextNote(env, f.PlainText, f.TextName, f.Text);
        return outcome;
    }
    if (f.Url.empty()) {
        env.Port->MessageBox(kTextBadAddress, kCaptionNotice, port::BoxButtons::Ok);
        return outcome;
    }
    DownloadRequest request;
    request.URL = f.Url;
    request.Folder = f.Folder;
    request.FileName = f.FileName;
    request.IconURL = f.IconUrl;
    request.InfoURL = f.InfoUrl;
    request.DisplayName = f.Remark;
    const AddResult added = AddDownloadTask(env, request);
    outcome.Close = added.Started;
    outcome.Folder = added.Folder;
    return outcome;
}

} // namespace tumoli::download
