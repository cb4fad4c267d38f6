#pragma once
// Where "COM n" is found on this system: a folder of symbolic links named
// "COM1", "COM2" ... each pointing at the device that stands for the port
// (a pseudo-terminal of the emulated Bluetooth stacks, a USB serial
// adapter a user links there, a test's own pseudo-terminal). The emulated
// stacks publish their virtual ports in it; the COM table reads it.
//
// The folder: KEST_COM_DIR when set, else $XDG_RUNTIME_DIR/tumoli/com,
// else /tmp/tumoli-UID/com.

#include <string>

namespace tumoli::platform {

// The folder, without a final "/".
std::string ComPortFolder();
// The link that stands for COM n in it.
std::string ComPortLinkPath(int number);

// Creates the folder (and its parent) with mode 0700 when missing. False
// when it cannot be made or when it is not a directory of this user that
// nobody else may write to: another user must not be able to choose the
// device behind a port number.
bool PrepareComPortFolder(std::string& error);
// The same check without making anything: a missing folder fails too.
// Whoever follows a link in the folder asks this first.
bool CheckComPortFolder(std::string& error);

} // namespace tumoli::platform
