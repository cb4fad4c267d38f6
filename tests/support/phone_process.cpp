/*
 * Runs the test phone as a child process with its standard output on a pipe, and collects that
 * output line by line on a reader thread. ReadLines appends complete lines to lines_ under mutex_
 * and wakes arrived_; WaitForLine, Lines and TcpPort read lines_ under the same mutex. The
 * destructor stops the child first, which ends the pipe and lets the reader thread be joined.
 */
#include "support/phone_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tumoli::test {

PhoneProcess::PhoneProcess(const std::string& program, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The phone ends with the test process even when a test crashes before
    // this object's destructor runs: a parent-death signal, set in a fork of
    // our own; the child calls only async-signal-safe functions before exec.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    // dup2 gives the child a stdout copy of the pipe without O_CLOEXEC, so it survives the exec
    // while both original ends close.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's write end is closed just before this, so read returns 0 once the child's copy
    // is gone, which ends ReadLines.
    reader_ = std::thread([this, fd = out[0]] { ReadLines(fd); });
}

// The child is stopped and reaped before the join, since the reader thread only returns once the
// child's end of the pipe closes.
PhoneProcess::~PhoneProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();
}

void PhoneProcess::ReadLines(int fd) {
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        // A trailing piece without a newline waits in `pending` for more data and is not stored if
        // the pipe ends first.
        while ((eol = pending.find('\n')) != std::string::npos) {
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, eol));
            }
            arrived_.notify_all();
            pending.erase(0, eol + 1);
        }
    }
    ::close(fd);
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    arrived_.notify_all();
}

std::optional<std::string> PhoneProcess::WaitForLine(const std::string& prefix, int timeoutMs,
                                                     size_t from) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // Stops when a line from index `from` on starts with `prefix`, when output has ended, or on
    // time-out; only the first case returns a value.
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) {
                found = lines_[i];
                return true;
            }
        return ended_;
    });
    return found;
}

std::vector<std::string> PhoneProcess::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

uint16_t PhoneProcess::TcpPort(int timeoutMs) {
    const auto line = WaitForLine("listening tcp:", timeoutMs);
    if (!line) return 0;
    return static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
}

} // namespace tumoli::test
