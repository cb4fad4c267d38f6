#include "platform/outgoing_buffer.h"

#include <algorithm>

namespace tumoli::platform {

OutgoingBuffer::Status OutgoingBuffer::Send(std::string_view bytes) {
    if (broken_) return Status::Broken;
    if (Pending() == 0) {
        // Nothing waits ahead of these bytes: offer them as they are and keep
        // only what the connection leaves.
        data_.clear();
        sent_ = 0;
        while (!bytes.empty()) {
            const WriteOutcome w = writeSome_(bytes);
            if (w.error != 0) return Fail(w.error);
            bytes.remove_prefix(std::min(w.written, bytes.size()));
            if (w.wouldBlock || w.written == 0) break;
        }
        if (bytes.empty()) return Status::Sent;
        data_.assign(bytes);
        return Status::Waiting;
    }
    data_.append(bytes);
    return Flush();
}

OutgoingBuffer::Status OutgoingBuffer::Fail(int error) {
    broken_ = true;
    error_ = error;
    data_.clear();
    sent_ = 0;
    return Status::Failed;
}

OutgoingBuffer::Status OutgoingBuffer::Flush() {
    if (broken_) return Status::Broken;
    while (sent_ < data_.size()) {
        const WriteOutcome w = writeSome_(std::string_view(data_).substr(sent_));
        if (w.error != 0) return Fail(w.error);
        sent_ += std::min(w.written, data_.size() - sent_);
        // Taking nothing without a failure is waiting too: trying again at
        // once would only spin.
        if (w.wouldBlock || w.written == 0) {
            if (sent_ == data_.size()) break;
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

} // namespace tumoli::platform
