#pragma once
// Our test phone (tools/test_phone, on libopenobex) as a process: started
// with the arguments a test gives, its event lines collected as they come,
// stopped by its process id with the object.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tumoli::test {

class PhoneProcess {
public:
    // `program` is the phone's path; it is started with `args`.
    PhoneProcess(const std::string& program, const std::vector<std::string>& args);
    ~PhoneProcess();
    PhoneProcess(const PhoneProcess&) = delete;
    PhoneProcess& operator=(const PhoneProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    // The first line that starts with `prefix` (from `from` on), within the time-out.
    std::optional<std::string> WaitForLine(const std::string& prefix, int timeoutMs = 10000,
                                           size_t from = 0);
    std::vector<std::string> Lines() const;
    // The port of its first "listening tcp:HOST:PORT" line, 0 when none came.
    uint16_t TcpPort(int timeoutMs = 10000);

private:
    void ReadLines(int fd);

    pid_t pid_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

} // namespace tumoli::test
