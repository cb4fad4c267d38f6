#include "shell/bluetooth_page.h"

#include "records/file_rows.h"
#include "records/locks.h"
#include "shell/file_row_delegate.h"
#include "shell/named_button.h"
#include "shell/window_names.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>
#include <vector>

namespace tumoli::shell {

namespace {
// Room between the two 44 px buttons.
constexpr int kScanToSendGap = 94 - 44 - 44;

// The phone list's four pictures: phone, network access point, computer,
// and anything else (which also marks the locked phone).
QIcon PhoneIcon(int index) {
    static const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_DriveCDIcon, QStyle::SP_DriveNetIcon, QStyle::SP_ComputerIcon,
        QStyle::SP_DialogApplyButton};
    return QApplication::style()->standardIcon(pictures[index >= 0 && index < 4 ? index : 3]);
}
// The frames "scan1" to "scan8" of the scan picture: eight dots on a ring,
// the bright one a step further round in each.
QPixmap ScanPicture(int frame) {
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        const int age = (frame - 1 - i + 8) % 8; // 0: the bright dot
        QColor c(30, 90, 200);
        c.setAlpha(255 - age * 28);
        p.setBrush(c);
        const double a = i * M_PI / 4;
        p.drawEllipse(QPointF(12 + 8 * std::sin(a), 12 - 8 * std::cos(a)), 2.4, 2.4);
    }
    return picture;
}

} // namespace

BluetoothPage::BluetoothPage(QWidget* parent) : QWidget(parent) {
    setObjectName("ts_bluetooth");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    phoneList_ = new QListView(this);
    phoneList_->setObjectName("lv_BtDev");
    phoneList_->setModel(new QStandardItemModel(phoneList_));
    phoneList_->setItemDelegate(new FileRowDelegate(true, phoneList_));
    // Rows are drawn as wide as the list: there is nothing to the side.
    phoneList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(phoneList_, 1);

    auto* scanPicture = new QLabel(this);
    scanPicture->setObjectName(NameOf(port::WindowControl::ScanPicture));
    scanPicture->setFixedSize(24, 24);
    scanPicture->hide();
    scanPicture_ = scanPicture;
    auto* status = NamedButton(this, NameOf(port::WindowControl::RadioStatus), "扫描中");
    status->setFlat(true);
    status->setFixedWidth(40);
    auto* lock = new QCheckBox("锁定手机", this);
    lock->setObjectName(NameOf(port::WindowControl::LockPhoneBox));
    lock->setEnabled(false);
    // Never squeezed: the key beside it gives way first.
    lock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* lockLabel = new QLabel(this);
    lockLabel->setObjectName(NameOf(port::WindowControl::LockedPhoneKey));
    lockLabel->setTextFormat(Qt::PlainText); // the phone names itself
    lockLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lockLabel->hide();
    auto* progress = new QProgressBar(this);
    progress->setObjectName(NameOf(port::WindowControl::SendProgress));
    progress->hide();
    auto* scan =
        NamedButton(this, NameOf(port::WindowControl::ScanButton), "扫 描", "扫描周围的蓝牙设备");
    auto* send = NamedButton(this, NameOf(port::WindowControl::SendButton), "发 送",
                             "将待发送文件发送到选择的手机中");
    for (auto* b : {scan, send}) {
        b->setFixedWidth(44);
        b->setEnabled(false);
    }

    auto* bar = new QHBoxLayout();
    bar->setSpacing(2);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(scanPicture);
    bar->addWidget(status);
    bar->addStretch(1);
    bar->addWidget(scan);
    // 扫 描 starts 94 px left of the bar's right edge, 发 送 44 px.
    bar->addSpacing(kScanToSendGap - bar->spacing());
    bar->addWidget(send);
    v->addLayout(bar);
    // The lock box and the locked key on a row of their own: beside the
    // scan picture, the status and the buttons, 220 pixels leave the box
    // too little for "解锁手机".
    auto* lockRow = new QHBoxLayout();
    lockRow->setSpacing(4);
    lockRow->setContentsMargins(0, 0, 0, 0);
    lockRow->addWidget(lock);
    lockRow->addWidget(lockLabel, 1);
    v->addLayout(lockRow);
    v->addWidget(progress);

    lockBox_ = lock;
    // Selecting a phone allows the lock; entering the box re-decides it.
    lock->installEventFilter(this);
    connect(phoneList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lockBox_->setEnabled(true); });
    connect(lock, &QCheckBox::clicked, this, [this] { emit LockToggleRequested(); });
    connect(phoneList_, &QListView::doubleClicked, this, [this] { emit LockToggleRequested(); });
}

void BluetoothPage::NextScanFrame() {
    static const std::vector<QPixmap> frames = [] {
        std::vector<QPixmap> f;
        for (int i = 1; i <= 8; ++i)
            f.push_back(ScanPicture(i));
        return f;
    }();
    ++scanRuns_;
    scanFrame_ = scanRuns_ % 8 + 1;
    scanPicture_->setPixmap(frames[static_cast<size_t>(scanFrame_ - 1)]);
}

std::optional<std::string> BluetoothPage::SelectedCaption() const {
    const QModelIndexList rows = phoneList_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return rows.first().data(Qt::DisplayRole).toString().toStdString();
}

bool BluetoothPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lockBox_ && event->type() == QEvent::Enter) {
        const bool checked = static_cast<QCheckBox*>(lockBox_)->isChecked();
        lockBox_->setEnabled(SelectedCaption().has_value() || checked);
    }
    return QWidget::eventFilter(watched, event);
}

void BluetoothPage::ShowPhones(const records::TextList& phones, const std::string& lockedAddress) {
    auto* model = static_cast<QStandardItemModel*>(phoneList_->model());
    model->clear();
    std::lock_guard task(records::TaskLock());
    for (const auto& line : phones) {
        const auto row = records::PhoneRowOf(line, lockedAddress);
        auto* item = new QStandardItem(PhoneIcon(row.Icon), QString::fromStdString(row.Caption));
        item->setData(row.Icon, Qt::UserRole + 1);
        item->setEditable(false);
        model->appendRow(item);
    }
}

} // namespace tumoli::shell
