/*
 * Starts a helper with posix_spawn and reaps it while the test's events keep running. StartChild
 * builds the child's environment from ours: it drops each entry named in run.Env, then adds back
 * only the overrides with a value, so an empty value removes the name. The child's stdin is
 * /dev/null. WaitChild polls waitpid without blocking until the time-out, then kills the child and
 * reaps it.
 */
#include "support/child_process.h"

#include "support/pump.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tumoli::test {

int StartChild(const ChildRun& run) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        // Matching on "NAME=" as a prefix means an override of PORT leaves PORTAL_PREFIX=...
        // alone.
        for (const auto& [name, value] : run.Env)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : run.Env)
        if (!value.empty()) env.push_back(name + "=" + value);
    // envp and argv point into `env` and into run's strings, so both must live until posix_spawn
    // returns.
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    argv.push_back(const_cast<char*>(run.Program.c_str()));
    for (const auto& a : run.Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // A failed spawn gives -1, which WaitChild turns into nothing.
    if (::posix_spawn(&pid, run.Program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::optional<int> WaitChild(int pid, int timeoutMs) {
    int status = 0;
    if (pid <= 0) return std::nullopt;
    if (!PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // A child ended by a signal gives nothing, like one that ran past its time.
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

} // namespace tumoli::test
