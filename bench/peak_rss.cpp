// Runs a command and writes its peak resident set in KiB to a file.
//
//   peak_rss REPORT COMMAND [ARGS...]
//
// A child inherits its parent's high-water mark across fork and exec, so a
// command started straight from the bench's Python would never show less
// than the interpreter's own memory. Started from this small program it
// shows its own. Exits with the command's status.

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_rss REPORT COMMAND [ARGS...]\n");
        return 2;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return 1;
    if (FILE* report = std::fopen(argv[1], "w")) {
        std::fprintf(report, "%ld\n", usage.ru_maxrss);
        std::fclose(report);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
