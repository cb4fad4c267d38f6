#pragma once
// The PIN window (TfmRequestPIN): asks the user for the PIN of a device that
// wants to pair and that no send or pairing of ours is aimed at. OK gives
// the PIN as typed; Cancel or closing the window refuses. In its confirm
// mode it shows the six digits a phone pairing with Secure Simple Pairing
// shows too (read-only, in place of the PIN): OK confirms they match.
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
    // A non-empty `digits` makes it the confirm mode.
    TfmRequestPIN(const QString& deviceAddress, QWidget* parent, const QString& digits = {});

    QString PIN() const;

    // Shows the window modally: the PIN on OK, nothing on Cancel or close.
    static std::optional<std::string> Ask(const QString& deviceAddress, QWidget* parent);
    // Shows the confirm mode modally: true on OK only.
    static bool Confirm(const QString& deviceAddress, const QString& digits, QWidget* parent);

private:
    QLineEdit* edPIN_;
};

} // namespace tumoli::shell
