#!/usr/bin/env python3
"""A whole download task against curl on the same loopback nginx, in one run.

Cases: one 10 MiB file, from the link handed over to the record ready to send
(HEAD probe, task thread, naming, record, engine), against `curl -o`; and 100
links handed over at once (100 tasks, one thread each) against
`curl --parallel --parallel-max 100`; beside both, the floor (bench/floor_fetch,
one or 100 plain fetches spliced into files). Each round runs ours, curl's
and the floor's, in an order that turns from round to round, each after the
pre-fault of download_vs_curl.py. Prints the medians of the per-round ratios
of wall time (ours / curl's, goal for one task: at most 1.3; ours / the
floor's) and our peak memory (the program's own high-water mark).

usage: task_vs_curl.py BUILD_DIR [ROUNDS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import download_vs_curl as common  # noqa: E402  (same build dir argument)

TASK = os.path.join(common.BUILD, "bench", "task_fetch")


def main():
    work = tempfile.mkdtemp(prefix="tumoli-task-bench-")
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    files = os.path.join(root, "files")
    out = os.path.join(work, "out")
    os.makedirs(files)
    for d in (root, files):
        os.chmod(d, 0o755)
    common.make_file(os.path.join(files, "small.bin"), 10 << 20)
    for i in range(100):
        os.symlink("small.bin", os.path.join(files, f"s{i}.bin"))
    certs = common.make_certificates(os.path.join(work, "certs"))
    nginx, port, _ = common.start_nginx(os.path.join(work, "nginx"), root, certs)
    http = f"http://127.0.0.1:{port}/files/"
    curl_par = ["curl", "-s", "--parallel", "--parallel-max", "100"]
    for i in range(100):
        curl_par += ["-o", f"{out}/s{i}.bin", http + f"s{i}.bin"]
    cases = [
        ("one task, 10 MiB", [TASK, http + "small.bin", out],
         ["curl", "-s", "-o", f"{out}/small.bin", http + "small.bin"],
         [common.FLOOR, http + "small.bin", f"{out}/small.bin"], ["small.bin"]),
        ("100 tasks at once, 10 MiB each", [TASK, "--parallel", "100", http + "s%d.bin", out],
         curl_par, [common.FLOOR, "--parallel", "100", http + "small.bin", f"{out}/s%d.bin"],
         [f"s{i}.bin" for i in range(100)]),
    ]
    try:
        print(f"task_fetch against curl and the floor, {common.ROUNDS} rounds each, "
              "order turning, medians of ratios")
        for name, ours_cmd, curl_cmd, floor_cmd, checks in cases:
            ratios, floor_ratios, rows = [], [], []
            for round_ in range(common.ROUNDS):
                timed = {}
                for k in range(3):
                    which = (round_ + k) % 3
                    timed[which] = common.run((ours_cmd, curl_cmd, floor_cmd)[which], out)
                    for check in checks:
                        assert common.same_file(os.path.join(files, "small.bin"),
                                                os.path.join(out, check)), f"{name}: {check}"
                ours, theirs, floor = timed[0], timed[1], timed[2]
                ratios.append(ours[0] / theirs[0])
                floor_ratios.append(ours[0] / floor[0])
                rows.append((ours, theirs, floor))
            ow = statistics.median(r[0][0] for r in rows)
            cw = statistics.median(r[1][0] for r in rows)
            fw = statistics.median(r[2][0] for r in rows)
            # The rusage of a child forked from Python counts Python's pages
            # too; the program reports its own high-water mark.
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            rss = int(subprocess.run(ours_cmd, check=True, capture_output=True,
                                     text=True).stdout.split()[1])
            print(f"{name:32s} wall {ow:7.3f}s, curl {cw:7.3f}s, floor {fw:7.3f}s"
                  f"  ours/curl {statistics.median(ratios):5.2f}"
                  f"  ours/floor {statistics.median(floor_ratios):5.2f}"
                  f"   our peak RSS {rss / 1024:6.1f} MiB")
    finally:
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
