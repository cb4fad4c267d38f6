#pragma once
// The new-task dialog (TnewDown, object newDown, "建立新的下载任务"): a
// borderless 401 x 401 window, always on top, with two pages whose tabs are
// hidden: the address page ts_file ("文件链接") and the text page ts_text
// ("文本下载"), chosen by the invisible buttons btn_tabdown and btn_tabtxt.
// "确认" hands the fields to the ordering logic (ConfirmNewTask) and closes
// the dialog when an order was taken; "取消", btn_close and Escape close it,
// and closing it while the address probe runs calls the order off.
// However it goes away (also by the window manager), its fields are cleared,
// it returns to the address page and Closed() lets the main window be used
// again.
//
// GUI thread only. Made once at start-up, after the settings were read, and
// then shown and hidden.

#include "app/link_rules.h"
#include "app/settings.h"
#include "download/tasks/task_environment.h"
#include "port/remote_config.h"

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QShortcut;
class QStackedWidget;
class QTimer;

namespace tumoli::shell {

class BannerPicture;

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
    // "确认" is at work: its address probe keeps events running meanwhile.
    bool Confirming() const { return confirming_; }

    // The advertising pictures of the remote configuration; Timer1 (every
    // 12 s) shows them in turn in ShockwaveFlash1 in place of Image2.
    void SetBanners(std::vector<port::FlashBanner> banners);
    QTimer* BannerTimer() const { return bannerTimer_; }

signals:
    // The dialog has gone, by any way.
    void Closed();
    // The advertising picture shown was clicked: its link.
    void LinkClicked(const QString& link);
    // "确认" has done its work, the dialog closed or not.
    void ConfirmDone();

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
    void RotateBanners(); // Timer1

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
    std::shared_ptr<download::ProbeCancel> probe_; // the running probe of "确认"
    QWidget* image2_;
    BannerPicture* flash_;
    QTimer* bannerTimer_;
    std::vector<port::FlashBanner> banners_;
    int bannerTicks_ = 0;
};

} // namespace tumoli::shell
