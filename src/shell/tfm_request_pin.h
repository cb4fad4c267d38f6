#pragma once
// The PIN window (TfmRequestPIN): asks the user for the PIN of a device that
// wants to pair and that no send or pairing of ours is aimed at. OK gives
// the PIN as typed; Cancel or closing the window refuses.
//
// GUI thread only; shown modally by the main-window port.

#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

namespace tumoli::shell {

class TfmRequestPIN : public QDialog {
public:
    // `deviceAddress` is the asking device's address text, shown beside the
    // PIN so the user knows who asks.
    TfmRequestPIN(const QString& deviceAddress, QWidget* parent);

    QString PIN() const;

    // Shows the window modally: the PIN on OK, nothing on Cancel or close.
    static std::optional<std::string> Ask(const QString& deviceAddress, QWidget* parent);

private:
    QLineEdit* edPIN_;
};

} // namespace tumoli::shell
