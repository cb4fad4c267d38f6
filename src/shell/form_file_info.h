#pragma once
// The task properties window (TFormFileInfo, object FormFileInfo): a
// borderless 401 x 360 window with one record's thumbnail, its nine texts,
// and the buttons btn_openfile "运行文件", btn_openfolder "打开目录",
// btn_copyInfo "复制信息" and btn_close "关闭信息页". Made once at start-up,
// then shown and hidden; it never disables the main window.
//
// GUI thread only.

#include "app/file_properties.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace tumoli::port {
class MainWindowPort;
}

namespace tumoli::shell {

// The name of a file's type from the shared MIME database, in Chinese
// where the database has it; empty when the type is not known.
QString FileTypeDescription(const QString& path);

class TFormFileInfo : public QWidget {
    Q_OBJECT
public:
    // Questions (before running a program) go through `port`.
    TFormFileInfo(port::MainWindowPort& port, QWidget* parent = nullptr);

    // Fills the window from the record, moves it to (left, 160) and shows it.
    void ShowRecord(const records::TFileInfo& record, int left);
    // A control's text by its name, as shown.
    QString Text(const char* name) const;
    bool ShowsThumbnail() const;
    // How files and folders reach the desktop's default handler; tests
    // replace it.
    std::function<void(const QString& path)> OpenPath;

signals:
    void Closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* AddText(const char* name, int x, int y, int width);
    void OpenFile();
    void OpenFolder();
    void CopyInfo();

    port::MainWindowPort& port_;
    records::TFileInfo record_;
    QLabel* image2_;
    QLabel* image11_;
};

} // namespace tumoli::shell
