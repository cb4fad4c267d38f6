#pragma once
// The new-task dialog (TnewDown, object newDown, "建立新的下载任务"): a
// borderless 401 x 401 window, always on top, with two pages whose tabs are
// hidden: the address page ts_file ("文件链接") and the text page ts_text
// ("文本下载"), chosen by the invisible buttons btn_tabdown and btn_tabtxt.
// "确认" hands the fields to the ordering logic (ConfirmNewTask) and closes
// the dialog when an order was taken; "取消", btn_close and Escape close it.
// However it goes away (also by the window manager), its fields are cleared,
// it returns to the address page and Closed() lets the main window be used
// again.
//
// GUI thread only. Made once at start-up, after the settings were read, and
// then shown and hidden.

#include "app/link_rules.h"
#include "app/settings.h"
#include "download/tasks/task_environment.h"

#include <QWidget>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QShortcut;
class QStackedWidget;

namespace tumoli::shell {

class TnewDown : public QWidget {
    Q_OBJECT
public:
    // The folder list starts from the settings' DownloadPaths; confirming
    // sets their DefaultDownFlag from cb_defaultDown.
    TnewDown(const download::TaskEnvironment& env, app::Settings& settings);

    // The address page filled in from a link, shown and focused.
    void OpenAddress(const app::DownloadFields& fields);
    // The text page with the text, shown and focused.
    void OpenText(const QString& text);

    // The folder box's list, for Config.ini.
    std::vector<std::string> FolderList() const;
    bool OnTextPage() const;

signals:
    // The dialog has gone, by any way.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* BuildFilePage();
    QWidget* BuildTextPage();
    QWidget* BuildButtons();
    void ShowFilePage(); // ts_fileShow: key preview on
    void ShowTextPage(); // ts_textShow: key preview off, note name preset
    void Confirm();      // btn_OKClick
    void BrowseFolder(); // RzBmpButton1Click
    void ClearForm();
    void Present();

    const download::TaskEnvironment& env_;
    app::Settings& settings_;
    QStackedWidget* pages_;
    QLineEdit* url_;
    QComboBox* folder_;
    QLineEdit* fileName_;
    QLineEdit* remark_;
    QLineEdit* infoUrl_;
    QLineEdit* iconUrl_;
    QPlainTextEdit* text_;
    QRadioButton* plainText_;
    QRadioButton* vNote_;
    QLineEdit* textName_;
    QCheckBox* defaultDown_;
    std::vector<QShortcut*> keyPreview_;
    bool confirming_ = false;
};

} // namespace tumoli::shell
