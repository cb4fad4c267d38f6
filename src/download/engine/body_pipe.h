#pragma once
// The kernel pipe a plain body passes through on its way from the socket to
// the file (splice(2)), so its bytes never enter this process. Made on first
// use; empty between calls: whoever fills it empties it before returning.
// One session's, used only on its thread.

namespace tumoli::download {

class BodyPipe {
public:
    BodyPipe() = default;
    ~BodyPipe() { Close(); }
    BodyPipe(const BodyPipe&) = delete;
    BodyPipe& operator=(const BodyPipe&) = delete;

    // Opens the pipe when it is not open yet; false when the system gives
    // none, or one too small to be worth splicing through.
    bool Ready();
    int ReadEnd() const { return fds_[0]; }
    int WriteEnd() const { return fds_[1]; }
    // The most one receive should move: what the pipe holds.
    int Capacity() const { return capacity_; }
    void Close();

private:
    int fds_[2] = {-1, -1};
    int capacity_ = 0;
};

} // namespace tumoli::download
