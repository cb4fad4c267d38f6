#pragma once
// The phone panel under the file lists (pnl_dev): the page buttons
// btn_bluetooth, btn_dataline and btn_resource over the page control
// RzPageControl2 with the Bluetooth page, the data-cable page and the
// resource page (ts_resource, holding the side browser WebBrowser1). It says
// which page is shown; the window keeps the file lists in step.
//
// GUI thread only; owned by the main window.

#include <QWidget>

class QPushButton;
class QStackedWidget;
class QUrl;
class QWebEngineProfile;
class QWebEngineView;

namespace tumoli::shell {

class BluetoothPage;
class DataCablePage;
class PopupCatcher;

class PhonePanel : public QWidget {
    Q_OBJECT
public:
    enum Page { kBluetoothPage, kDataCablePage, kResourcePage };

    // The side browser uses `profile`; its pop-ups go to `catcher`, and it
    // shows no context menu.
    PhonePanel(QWebEngineProfile* profile, PopupCatcher* catcher, QWidget* parent);

    int CurrentPage() const { return page_; }
    // Shows the page and presses its button, as a click on it does.
    void ShowPage(int page);

    BluetoothPage& Bluetooth() { return *bluetooth_; }
    DataCablePage& DataCable() { return *dataCable_; }
    // Loads the side browser on the resource page.
    void LoadResourcePage(const QUrl& url);

signals:
    // After every ShowPage, by a click or from the program.
    void PageShown(int page);

private:
    QPushButton* pageButtons_[3] = {};
    QStackedWidget* pages_;
    BluetoothPage* bluetooth_;
    DataCablePage* dataCable_;
    QWebEngineView* sideBrowser_;
    int page_ = kBluetoothPage;
};

} // namespace tumoli::shell
