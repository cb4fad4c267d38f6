/*
 * Builds a fixed-size Bluetooth authentication dialog from hand-placed widgets and runs it modally
 * in one of two modes. With no digits the user types a PIN; with digits the field shows them
 * read-only for comparison. Ask returns the typed PIN, or nothing on Cancel, and Confirm returns
 * whether the user accepted the shown number.
 */
#include "shell/pin_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace tumoli::shell {

namespace {
QLabel* Label(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(x, y);
    return l;
}
} // namespace

TfmRequestPIN::TfmRequestPIN(const QString& deviceAddress, QWidget* parent, const QString& digits)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint) {
    setObjectName("fmRequestPIN");
    setWindowTitle("Bluetooth Device Authentication Request");
    setFixedSize(393, 175);

    auto* top = new QFrame(this);
    top->setObjectName("shTop");
    top->setGeometry(0, 0, 393, 73);
    top->setStyleSheet("background: white; border: none;");
    auto* title = Label(this, "laTitle", "Bluetooth Device Authentication request", 11, 10);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // A non-empty digits string switches the subtitle, the edit and the starting focus to
    // comparison.
    const bool confirming = !digits.isEmpty();
    auto* subTitle = Label(
        this, "laSubTitle",
        confirming ? "Bluetooth Device requare authentication. Please check that the device "
                     "shows the same number and press OK. If it does not, just press Cancel."
                   : "Bluetooth Device requare authentication. Please enter PIN and press OK. "
                     "If you do not want authenticate this device just press Cancel.",
        20, 27);
    subTitle->setWordWrap(true);
    subTitle->setFixedSize(311, 39);
    auto* image = new QLabel(this);
    image->setObjectName("Image");
    image->setGeometry(358, 10, 24, 24);
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(24, 24));

    Label(this, "laPIN", "PIN:", 65, 98);
    edPIN_ = new QLineEdit(this);
    edPIN_->setObjectName("edPIN");
    edPIN_->setGeometry(92, 92, 121, 22);
    if (confirming) {
        // The number is only to be compared, never changed.
        edPIN_->setText(digits);
        edPIN_->setReadOnly(true);
    }
    Label(this, "laDevice", deviceAddress, 222, 98);

    auto* bevel = new QFrame(this);
    bevel->setObjectName("Bevel1");
    // The band the buttons sit on.
    bevel->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    bevel->setGeometry(0, 134, 393, 41);
    // lower() puts the band beneath all its siblings, so the buttons placed on it stay visible.
    bevel->lower();
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btOK");
    ok->setGeometry(132, 143, 75, 25);
    // As the default button, OK is pressed by Enter anywhere in the dialog.
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btCancel");
    cancel->setGeometry(217, 143, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The number is only read: OK takes the focus, the digits stay plain.
    if (confirming)
        ok->setFocus();
    else
        edPIN_->setFocus();

    // Centres on the primary screen. For an available area from 0,0 of 1920 x 1040, the centre is
    // (959, 519) and the dialog rect's centre is (196, 87), so the dialog moves to (763, 432).
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

QString TfmRequestPIN::PIN() const {
    return edPIN_->text();
}

std::optional<std::string> TfmRequestPIN::Ask(const QString& deviceAddress, QWidget* parent) {
    TfmRequestPIN window(deviceAddress, parent);
    // exec() runs a nested event loop until OK, Cancel or the close button; anything but OK gives
    // no value, while OK on an empty field gives an empty string.
    if (window.exec() != QDialog::Accepted) return std::nullopt;
    return window.PIN().toStdString();
}

bool TfmRequestPIN::Confirm(const QString& deviceAddress, const QString& digits, QWidget* parent) {
    // An empty number is refused at once, without showing the dialog, which gives the same answer
    // as Cancel.
    if (digits.isEmpty()) return false;
    TfmRequestPIN window(deviceAddress, parent, digits);
    return window.exec() == QDialog::Accepted;
}

} // namespace tumoli::shell
