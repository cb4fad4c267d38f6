#pragma once
// What the client tests share: an object in memory (which may claim a size
// it does not have), and a client on a scripted phone that counts its
// disconnect events and keeps its progress events.

#include "bluetooth/transfer/obex/object_push_client.h"
#include "scripted_phone.h"

#include <cstring>
#include <string>
#include <vector>

namespace tumoli::test {

class MemoryStream : public bluetooth::ObjectStream {
public:
    explicit MemoryStream(std::string data) : data_(std::move(data)), size_(data_.size()) {}
    MemoryStream(std::string data, uint64_t claimedSize)
        : data_(std::move(data)), size_(claimedSize) {}
    uint64_t Size() override { return size_; }
    void Rewind() override { at_ = 0; }
    size_t Read(uint8_t* into, size_t max) override {
        const size_t n = std::min(max, data_.size() - at_);
        std::memcpy(into, data_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string data_;
    uint64_t size_;
    size_t at_ = 0;
};

// Bytes a test can recognise at any offset.
inline std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

struct Progress {
    int64_t Position;
    int64_t Size;
};

struct PushClient {
    explicit PushClient(ScriptedPhone& phone) : client(phone) {
        client.OnDisconnect = [this](bluetooth::TBFCustomClient&) { ++disconnects; };
        client.OnProgress = [this](bluetooth::TBFOBEXClient&, const std::string&, int, int,
                                   int64_t position, int64_t size, bool& abort) {
            progress.push_back({position, size});
            abort = abortAt >= 0 && static_cast<int>(progress.size()) > abortAt;
        };
    }
    bluetooth::TBFObjectPushClient client;
    int disconnects = 0;
    std::vector<Progress> progress;
    int abortAt = -1; // abort at this progress event (0 = the first)
};

// The data bytes of every body PUT the phone received, in order.
inline std::string BodyOf(const std::vector<Bytes>& requests) {
    std::string body;
    for (const Bytes& r : requests)
        if (r.size() >= 6 && r[0] == 0x02 && r[3] == 0x48) body.append(r.begin() + 6, r.end());
    return body;
}

} // namespace tumoli::test
