// Downloads one address with the program's own engine, as a download task
// does: one thread with its own message loop and one component per download.
//
//   tumoli_fetch URL OUT                 one download into OUT
//   tumoli_fetch --parallel N URL OUT    N at once; "%d" in OUT becomes the index
//
// A download ends only with the engine's completion or an error event. The
// component passes the completion on to its owner 100 ms later, by design;
// the tool times the engine, so it takes the session's own completion.

#include "download/engine/download_component.h"
#include "parallel_args.h"
#include "platform/message_loop.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace tumoli;

namespace {

std::atomic<int> failures{0};

void FetchOne(const std::string& url, const std::string& out) {
    download::TkxDownload c;
    platform::MessageLoop& loop = platform::MessageLoop::Current();
    bool done = false;
    auto finish = [&] {
        if (!done) loop.Quit();
        done = true;
    };
    c.OnCompleted = [&](download::TkxDownload&) { finish(); };
    c.OnError = [&](download::TkxDownload&, int id, const std::string& text) {
        std::fprintf(stderr, "error %d %s\n", id, text.c_str());
        ++failures;
        finish();
    };
    c.StartDownload(url, out, true, 0);
    // Redirects keep the session, so its completion is the download's.
    if (download::TkxDownCls* session = c.Session()) {
        auto relay = session->Events.OnComplete;
        session->Events.OnComplete = [relay, &finish] {
            if (relay) relay();
            finish();
        };
    }
    if (!done) loop.Run();
    c.StopDownload();
}

} // namespace

int main(int argc, char** argv) {
    const auto args = ParseParallelArgs(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: tumoli_fetch [--parallel N] URL OUT\n");
        return 2;
    }
    const int parallel = args->Parallel;
    const std::string &url = args->Address, &out = args->Target;
    const auto start = std::chrono::steady_clock::now();
    if (parallel == 1) {
        FetchOne(url, out);
    } else {
        std::vector<std::thread> threads;
        for (int i = 0; i < parallel; ++i)
            threads.emplace_back(FetchOne, url, WithIndex(out, i));
        for (auto& t : threads)
            t.join();
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", s);
    return failures ? 1 : 0;
}
