/*
 * Builds a row of three page buttons over a stacked widget holding the Bluetooth page, the
 * data-cable page and a web-view resource page. Clicks and program calls both go through ShowPage,
 * which keeps the stack index, the checked button and page_ in step and then emits PageShown.
 */
#include "shell/phone_panel.h"

#include "shell/bluetooth_page.h"
#include "shell/data_cable_page.h"
#include "shell/named_button.h"
#include "shell/portal_page.h"
#include "shell/web_view_guard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tumoli::shell {

PhonePanel::PhonePanel(QWebEngineProfile* profile, PopupCatcher* catcher, QWidget* parent)
    : QWidget(parent) {
    setObjectName("pnl_dev");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 4, 0, 0);
    v->setSpacing(2);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(2);
    // Index i of both arrays is the Page value of the same page, matching the order in which the
    // pages are added below.
    const char* names[] = {"btn_bluetooth", "btn_dataline", "btn_resource"};
    const char* captions[] = {"蓝牙下载", "数据线下载", "::资源"};
    for (int i = 0; i < 3; ++i) {
        pageButtons_[i] = NamedButton(this, names[i], captions[i]);
        pageButtons_[i]->setCheckable(true);
        // Auto-exclusive buttons under one parent uncheck each other. Until ShowPage is first
        // called, none of them is checked, although page 0 is shown.
        pageButtons_[i]->setAutoExclusive(true);
        connect(pageButtons_[i], &QPushButton::clicked, this, [this, i] { ShowPage(i); });
        buttons->addWidget(pageButtons_[i]);
    }
    v->addLayout(buttons);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName("RzPageControl2");
    bluetooth_ = new BluetoothPage(pages_);
    dataCable_ = new DataCablePage(pages_);
    auto* resource = new QWidget(pages_);
    resource->setObjectName("ts_resource");
    auto* rv = new QVBoxLayout(resource);
    rv->setContentsMargins(0, 0, 0, 0);
    sideBrowser_ = new QWebEngineView(resource);
    sideBrowser_->setObjectName("WebBrowser1");
    // A null profile falls back to the default profile.
    sideBrowser_->setPage(new PortalPage(profile ? profile : QWebEngineProfile::defaultProfile(),
                                         catcher, false, sideBrowser_));
    new WebViewGuard(sideBrowser_);
    rv->addWidget(sideBrowser_);
    // The stack order must match the Page enum, since ShowPage uses the enum value as the stack
    // index.
    pages_->addWidget(bluetooth_);
    pages_->addWidget(dataCable_);
    pages_->addWidget(resource);
    v->addWidget(pages_, 1);
}

void PhonePanel::ShowPage(int page) {
    // Values outside the three pages are ignored, and no signal is sent.
    if (page < kBluetoothPage || page > kResourcePage) return;
    page_ = page;
    pages_->setCurrentIndex(page);
    pageButtons_[page]->setChecked(true);
    emit PageShown(page);
}

void PhonePanel::LoadResourcePage(const QUrl& url) {
    sideBrowser_->load(url);
}

} // namespace tumoli::shell
