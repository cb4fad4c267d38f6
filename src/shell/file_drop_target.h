#pragma once
// Files dragged from the desktop's file manager onto the main window join
// the to-send list (in drop order; folders, missing files and names a list
// line cannot hold are left out), and the window comes to the front.
//
// GUI thread only; a child of the window it serves.

#include "port/main_window_port.h"
#include "records/file_lists.h"

#include <QObject>

class QWidget;

namespace tumoli::shell {

class FileDropTarget : public QObject {
public:
    FileDropTarget(QWidget* window, records::FileLists& lists, port::MainWindowPort& port);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    records::FileLists& lists_;
    port::MainWindowPort& port_;
};

} // namespace tumoli::shell
