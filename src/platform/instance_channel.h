#pragma once
// How a second start finds the running instance of the same user and hands
// it a text: a Unix-domain socket named after the main window's class in a
// folder only this user can enter. The receiver accepts only peers of its
// own user id and answers once it has taken the text, so the sender returns
// after the text was stored, as a synchronous window message does.

#include <functional>
#include <optional>
#include <string>

namespace tumoli::platform {

// $XDG_RUNTIME_DIR/tumoli/<name>, else /tmp/tumoli-<uid>/<name>; the folder
// is made with mode 0700 and refused when another user owns it.
std::string InstanceSocketPath(const std::string& name);

class InstanceServer {
public:
    // Listens on the path; a stale socket left by a crash is replaced. False
    // from Listening() when another instance is already there.
    explicit InstanceServer(const std::string& path);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    bool Listening() const { return fd_ >= 0; }
    // Readable when a sender is waiting (for an outer event loop).
    int Fd() const { return fd_; }
    // Takes one waiting sender and passes its text (without the zero) to
    // `store` before answering it. A sender of another user is answered
    // without its text being read. False when nobody was waiting.
    bool AcceptOne(const std::function<void(const std::string&)>& store);

private:
    int fd_ = -1;
    std::string path_;
};

// Sends the text with its terminating zero and waits for the answer.
// False when no instance listens.
bool SendToInstance(const std::string& path, const std::string& text, int timeoutMs = 10000);

} // namespace tumoli::platform
