/*
 * Starts programs with posix_spawnp from argument and environment vectors built here, never
 * through a shell. StartDetached spawns into a new session and gives the child to a detached
 * thread that reaps it. RunAndWait keeps our environment unchanged and blocks until the child
 * ends. OpenInBrowser passes only addresses that IsWebAddress accepts, handing them to xdg-open
 * through StartDetached.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tumoli::platform {
namespace {

// The pointers aim into `program` and `args`, so both must outlive the vector; the list ends with
// the null pointer exec expects.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Our environment with the additions in place; `storage` owns the texts.
std::vector<char*> Environment(const EnvironmentAdditions& env, std::vector<std::string>& storage) {
    // Each inherited variable is kept unless an addition has the same name; an entry without "="
    // is always kept.
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        bool replaced = false;
        for (const auto& [name, value] : env)
            if (eq != std::string_view::npos && entry.substr(0, eq) == name) replaced = true;
        if (!replaced) storage.emplace_back(entry);
    }
    // Additions come after the inherited variables; a name given twice in `env` appears twice.
    for (const auto& [name, value] : env)
        storage.push_back(name + "=" + value);
    // These pointers aim into `storage`, which is complete by now and must stay unchanged while
    // they are used.
    std::vector<char*> out;
    for (auto& s : storage)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

void WaitQuietly(pid_t pid) {
    int status = 0;
    // Retries only while a signal interrupts the wait; the exit status is discarded.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const EnvironmentAdditions& env) {
    auto argv = Argv(program, args);
    std::vector<std::string> storage;
    auto envp = Environment(env, storage);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID makes the child the leader of a new session, without our controlling
    // terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // posix_spawn reports a failed exec as its result, so "started" means the
    // program is really running.
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Nobody waits for the helper's answer; a thread keeps it from lingering
    // as a zombie while we run.
    std::thread(WaitQuietly, pid).detach();
    return true;
}

bool StartFromFolder(const std::string& folder, const std::string& name,
                     const std::vector<std::string>& args, const EnvironmentAdditions& env) {
    if (folder.empty()) return false;
    // A trailing slash gets no second one: "/opt/x/" and "/opt/x" both give "/opt/x/name". Because
    // the result holds a "/", PATH is never searched.
    return StartDetached(folder.back() == '/' ? folder + name : folder + "/" + name, args, env);
}

std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& args) {
    auto argv = Argv(program, args);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // EINTR retries the wait; any other failure gives nothing.
        if (errno != EINTR) return std::nullopt;
    }
    // A child ended by a signal has no exit status and gives nothing.
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

bool IsWebAddress(std::string_view address) {
    size_t hostStart = 0;
    // The address's first letters are lowered to ASCII lower case and compared with each scheme in
    // full; a match sets where the host begins.
    for (std::string_view scheme : {"http://", "https://"}) {
        if (address.size() < scheme.size()) continue;
        bool same = true;
        for (size_t i = 0; i < scheme.size(); ++i) {
            const char c = address[i];
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != scheme[i]) same = false;
        }
        if (same) hostStart = scheme.size();
    }
    if (hostStart == 0 || hostStart == address.size() || address[hostStart] == '/') return false;
    // Every byte is checked, scheme included: blanks, control bytes and DEL refuse the address,
    // while bytes above 0x7F pass.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

bool OpenInBrowser(const std::string& address) {
    if (!IsWebAddress(address)) return false;
    return StartDetached("xdg-open", {address});
}

} // namespace tumoli::platform
