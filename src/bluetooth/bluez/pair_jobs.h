#pragma once
// Bondings the agent runs for other threads: a caller's thread asks for one
// (PinAgent::Pair) and waits on its job; the agent's loop thread starts the
// Device1.Pair call over the agent's own connection (so that BlueZ asks this
// agent) and finishes the job with BlueZ's answer.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace tumoli::bluez {

class PairJobs;

// One bonding. Shared by the caller that waits and the loop that runs it;
// whichever lets go last frees it.
struct PairJob {
    // Set by the caller before it is handed over; read-only after.
    std::string Path;
    uint64_t TimeoutUs = 0;

    // The loop thread's: its call under way, and the table it is in.
    sd_bus_slot* Slot = nullptr;
    PairJobs* Owner = nullptr;

    // Any thread: the answer, set once.
    void Finish(int result);
    // The caller's thread: the answer, or ETIMEDOUT after waitMs.
    int Wait(int waitMs);

private:
    std::mutex mutex_; // guards result_
    std::condition_variable done_;
    std::optional<int> result_;
};

// What BlueZ's answer to Pair means for the link that waits on it: 0 go
// ahead, EALREADY a key is held already, ETIMEDOUT, else EACCES.
int PairResult(sd_bus_message* reply);

// The bondings under way, on the agent's loop thread only (every member is
// called there, and the table is that thread's alone).
class PairJobs {
public:
    ~PairJobs() { CancelAll(); }

    // Starts BlueZ's Pair for each job over `bus`; with no bus (it was
    // lost) each job ends with ENOTCONN at once.
    void Start(sd_bus* bus, std::vector<std::shared_ptr<PairJob>> asked);
    // Lets go of the calls BlueZ has answered since the last time (a call's
    // slot is not released inside its own callback).
    void ReleaseAnswered();
    // Drops every call under way (its reply then finds nobody) and ends
    // each job with ECANCELED.
    void CancelAll();

    // From a call's reply handler: BlueZ has answered that job.
    void Answered(PairJob* job) { answered_.push_back(job); }

private:
    std::map<PairJob*, std::shared_ptr<PairJob>> underWay_;
    std::vector<PairJob*> answered_;
};

} // namespace tumoli::bluez
