#pragma once
// What the new-task dialog (TnewDown) does with its fields, without a
// window: the folder list it starts with, the note name it offers, and what
// confirming a page of it orders. The dialog calls these and only shows the
// results. GUI thread (the ordering asks the user through the main-window
// port).

#include "download/tasks/task_environment.h"

#include <ctime>
#include <string>
#include <vector>

namespace tumoli::download {

inline constexpr const char* kTextBadAddress = "网址错误";

// The dialog's fields as the user left them.
struct NewTaskFields {
    bool TextPage = false;
    // The address page.
    std::string Url;      // edt_url
    std::string Folder;   // cb_folderPath
    std::string FileName; // edt_filename
    std::string IconUrl;  // edt_iconUrl
    std::string InfoUrl;  // edt_infourl
    std::string Remark;   // edt_remark
    // The text page.
    bool PlainText = true; // rb_txt, else rb_vnt
    std::string TextName;  // edt_txtname
    std::string Text;      // mmo_text; lines end in LF or CR LF
};

struct NewTaskOutcome {
    bool Close = false; // the order was taken: the dialog closes
    // The folder the task writes into, for the folder box; "" for none.
    std::string Folder;
};

// The folder box's list: the saved folders in their order, or the program's
// "downloads/" folder when there are none.
std::vector<std::string> InitialFolders(const std::vector<std::string>& saved,
                                        const std::string& appDir);

// "Note" + "HH-MM-SS" of the local time, offered on the text page.
std::string DefaultNoteName(std::time_t now);

// Confirming: an empty address says "网址错误" and keeps the dialog; else the
// address is ordered (probe, duplicate question, task). The text page writes
// and lists the note, its lines ended by CR LF.
// `cancel` calls the address probe off (the dialog closed meanwhile):
// nothing is then ordered and nothing shown.
NewTaskOutcome ConfirmNewTask(const TaskEnvironment& env, const NewTaskFields& fields,
                              ProbeCancel* cancel = nullptr);

} // namespace tumoli::download
