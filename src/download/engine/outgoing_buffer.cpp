/*
 * Queues outgoing bytes and pushes them through writeSome_ until all are taken, the writer waits,
 * or it fails. Send appends, then flushes; a later Flush resumes from sent_. A write error drops
 * the queue and makes every call return Broken until Reset.
 */
#include "download/engine/outgoing_buffer.h"

#include <algorithm>

namespace tumoli::download {

OutgoingBuffer::Status OutgoingBuffer::Send(std::string_view bytes) {
    if (broken_) return Status::Broken;
    data_.append(bytes);
    return Flush();
}

OutgoingBuffer::Status OutgoingBuffer::Flush() {
    if (broken_) return Status::Broken;
    while (sent_ < data_.size()) {
        const WriteOutcome w = writeSome_(std::string_view(data_).substr(sent_));
        if (w.error != 0) {
            broken_ = true;
            error_ = w.error;
            data_.clear();
            sent_ = 0;
            return Status::Failed;
        }
        // The min keeps sent_ within data_ even if the writer reports taking more than it was
        // offered.
        sent_ += std::min(w.written, data_.size() - sent_);
        // Taking nothing without a failure is waiting too: trying again at
        // once would only spin.
        if (w.wouldBlock || w.written == 0) {
            if (sent_ == data_.size()) break;
            // Only unsent bytes stay queued, so later Sends append after them in order.
            data_.erase(0, sent_);
            sent_ = 0;
            return Status::Waiting;
        }
    }
    data_.clear();
    sent_ = 0;
    return Status::Sent;
}

void OutgoingBuffer::Reset() {
    data_.clear();
    sent_ = 0;
    error_ = 0;
    broken_ = false;
}

} // namespace tumoli::download
