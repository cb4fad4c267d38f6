/*
 * Runs a search for all service records as a chain of exchanges over an SdpLink. Each request
 * carries a new transaction id and the previous answer's continuation state, and each answer is
 * decoded against that id. The attribute bytes of every part are appended to one buffer, which is
 * split into records once a part ends without continuation state. Any failure returns at once,
 * with an outcome naming the stage where it happened.
 */
#include "bluetooth/bluez/sdp_search.h"

#include <algorithm>
#include <chrono>

namespace tumoli::bluez {
namespace {

using Clock = std::chrono::steady_clock;

// Builds a result carrying only the outcome and errno; fault, offset, error code and records keep
// their defaults.
SdpSearchResult Outcome(SdpOutcome outcome, int error = 0) {
    SdpSearchResult r;
    r.Outcome = outcome;
    r.Error = error;
    return r;
}

} // namespace

SdpSearchResult SearchAllRecords(SdpLink& link, const SdpLimits& limits) {
    std::vector<uint8_t> lists, continuation;
    uint16_t tid = 0;
    const auto searchEnd = Clock::now() + std::chrono::milliseconds(limits.SearchTimeoutMs);
    for (size_t part = 0;; ++part) {
        // Checked before each send, so at most MaxParts requests go out: with 256, parts 0 to 255
        // are asked for and the 257th turn stops; with MaxParts 0 nothing is sent.
        if (part == limits.MaxParts) return Outcome(SdpOutcome::TooManyParts);
        ++tid;
        // Each request waits for what is left of the search, capped by the request time-out and
        // never negative: 25 s into a 30 s search it waits min(5000, 10000) = 5000 ms, and past
        // the deadline it waits 0.
        const auto searchLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(searchEnd - Clock::now()).count();
        const SdpExchange answer = link.Exchange(
            BuildSearchAllRequest(tid, limits.MaxAttributeBytes, continuation),
            static_cast<int>(std::clamp<int64_t>(searchLeft, 0, limits.RequestTimeoutMs)));
        if (answer.Outcome != SdpOutcome::Done) return Outcome(answer.Outcome, answer.Error);

        const SdpResponsePart r =
            DecodeSearchAttributeResponse(answer.Pdu, tid, limits.MaxAttributeBytes);
        if (r.Fault == SdpFault::ErrorResponse) {
            SdpSearchResult e = Outcome(SdpOutcome::Refused);
            e.ErrorCode = r.ErrorCode;
            return e;
        }
        if (r.Fault != SdpFault::None) {
            SdpSearchResult e = Outcome(SdpOutcome::Malformed);
            e.Fault = r.Fault;
            e.Seen = r.Seen;
            return e;
        }
        // Written as a subtraction so no sum can overflow; lists never grows past
        // MaxResponseBytes, so the difference cannot wrap.
        if (r.Attributes.size() > limits.MaxResponseBytes - lists.size())
            return Outcome(SdpOutcome::TooLarge);
        lists.insert(lists.end(), r.Attributes.begin(), r.Attributes.end());
        if (r.Continuation.empty()) break;
        // Kept in a vector of its own, since the PDU it was decoded from is valid only until the
        // next exchange.
        continuation.assign(r.Continuation.begin(), r.Continuation.end());
    }

    const SdpRecordList split = SplitAttributeLists(lists);
    if (split.Fault != SdpFault::None) {
        SdpSearchResult e = Outcome(SdpOutcome::Malformed);
        e.Fault = split.Fault;
        e.Seen = split.At;
        return e;
    }
    SdpSearchResult done;
    // The records are views into lists, which ends with this call, so each is copied out.
    for (const ByteView record : split.Records)
        done.Records.emplace_back(record.begin(), record.end());
    return done;
}

std::string DescribeSdpResult(const SdpSearchResult& r) {
    switch (r.Outcome) {
    case SdpOutcome::Done:
        return std::to_string(r.Records.size()) + " records";
    case SdpOutcome::ConnectFailed:
        return "connect failed, errno " + std::to_string(r.Error);
    case SdpOutcome::SendFailed:
        return "send failed, errno " + std::to_string(r.Error);
    case SdpOutcome::TimedOut:
        return "no answer in time";
    case SdpOutcome::Closed:
        return "link closed before the answer";
    case SdpOutcome::Malformed:
        return "malformed response, fault " + std::to_string(static_cast<int>(r.Fault)) + " at " +
               std::to_string(r.Seen);
    case SdpOutcome::Refused:
        return "error response " + std::to_string(r.ErrorCode);
    case SdpOutcome::TooLarge:
        return "response above the size cap";
    case SdpOutcome::TooManyParts:
        return "response in too many parts";
    }
    return "";
}

} // namespace tumoli::bluez
