#include "download/engine/body_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace tumoli::download {

namespace {
// Room for a whole share of a notification: each slot of a pipe takes one
// piece of a received packet, often less than a page, so a smaller pipe
// fills its slots before its bytes and every share costs more calls. A user
// past the system's pipe allowance gets pipes of two slots, whatever is
// asked: through those a body would cost more calls than reading it, so
// such a pipe is not used.
constexpr int kWantedSize = 512 * 1024;
constexpr int kLeastUsefulSize = 64 * 1024;
} // namespace

bool BodyPipe::Ready() {
    if (fds_[0] >= 0) return true;
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = fds_[1] = -1;
        return false;
    }
    (void)::fcntl(fds_[1], F_SETPIPE_SZ, kWantedSize);
    capacity_ = ::fcntl(fds_[1], F_GETPIPE_SZ);
    if (capacity_ < kLeastUsefulSize) {
        Close();
        return false;
    }
    return true;
}

void BodyPipe::Close() {
    for (int& fd : fds_) {
        if (fd >= 0) (void)::close(fd); // nothing in it is kept: it is empty between calls
        fd = -1;
    }
    capacity_ = 0;
}

} // namespace tumoli::download
