#pragma once
// The options window (TsetupForm, object setupForm, caption "配置"): a fixed
// 511 x 429 dialog with a banner across the top showing the page's title
// (btn_infoCaption), the page list RzListView1 on the left, the pages
// ts_setup1 .. ts_setup6 (RzPageControl1) on the right, and "确定"
// (btn_ok, also Enter) and "取消" (btn_close, also Escape) at the bottom.
// "确定" saves only the page that shows (app::SaveOptionsPage) and closes
// unless that page refuses; whatever closes it, the main window comes back
// (MainWindowGuard).
//
// GUI thread only. Made once at start-up, after the settings were read; its
// controls keep what the user typed between showings.

#include "app/options.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace tumoli::shell {

class TsetupForm : public QWidget {
    Q_OBJECT
public:
    // What "确定" changes: the settings, the download tasks' proxy, Timer1
    // (through the port) and the start with the session. `portalPage` gives
    // the address of a path on the portal in use, "" without a portal: the
    // web-site links follow it each time the window shows.
    using PortalPage = std::function<QString(const QString& path)>;
    TsetupForm(app::Settings& settings, download::ProxyOptions& proxy, port::MainWindowPort& port,
               app::AutoStartPlace autoStart, PortalPage portalPage);

    // Centred over `over` and shown.
    void ShowOver(const QWidget* over);
    // Shows a page as a click on its list item does.
    void ShowPage(app::OptionsPage page);
    app::OptionsPage CurrentPage() const { return page_; }
    // btn_ok: saves the page that shows, then closes unless refused.
    void Confirm();

    // The Bluetooth page's device text, asked each time that page shows
    // (empty until a Bluetooth layer answers).
    std::function<std::string()> DescribeRadios;
    // The folder chooser titled "选择路径：" (replaced in tests): the folder
    // chosen, or empty.
    std::function<QString(QWidget* parent, const QString& title, const QString& start)>
        ChooseFolder;
    // "确定" changed the portal's host setting.
    std::function<void()> PortalChanged;

signals:
    void LinkClicked(const QString& link);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildGeneralPage();
    // The web-site links of the portal in use; hidden without one.
    void ShowPortalLinks();
    QWidget* BuildBluetoothPage();
    QWidget* BuildDownloadPage();
    QWidget* BuildSystemPage();
    QWidget* BuildBrowserPage();
    app::OptionsControls ReadControls() const;
    void WriteControls(const app::OptionsControls& c);
    void BrowseFolder(); // Button1

    app::Settings& settings_;
    download::ProxyOptions& proxy_;
    port::MainWindowPort& port_;
    app::AutoStartPlace autoStart_;
    PortalPage portalPage_;
    app::OptionsPage page_ = app::OptionsPage::ts_setup1;

    QPushButton* caption_;
    QListWidget* pageList_;
    QStackedWidget* pages_;
    QPlainTextEdit* btInfo_;
    QCheckBox* autoScan_;
    QLineEdit* scanMinutes_;
    QCheckBox* skipDialog_;
    QCheckBox* textType_;
    QLineEdit* defaultPath_;
    QPushButton* homePage_;
    QPushButton* forum_;
    QCheckBox* autoStartBox_;
    QLineEdit* portalHost_;
    QCheckBox* proxyOn_;
    QLineEdit* proxyHost_;
    QLineEdit* proxyPort_;
    QLineEdit* proxyUser_;
    QLineEdit* proxyPassword_;
};

} // namespace tumoli::shell
