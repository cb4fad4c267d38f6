#!/usr/bin/env python3
"""The send worker's whole pass against tumoli_push, pushing the same files
to our libopenobex phone (packets of at most 1024 bytes) through the
emulated BlueSoleil stack (a virtual COM port bridged to the phone).

The worker (tumoli_send) reads a to-send list file of 100 records of 1 MiB
files, pushes each over one link with its list moves and progress calls,
and writes the to-send and sent lists back; tumoli_push sends the same 100
files over one link. Runs alternate (the worker first in even rounds); after
each the phone's inbox is compared byte for byte with the sources, and after
the worker's the lists must show every record sent. Prints the medians of the
per-round ratios of wall time and of CPU time (user + system of the sending
process), worker / tumoli_push, with the quartiles of the wall ratios: the
path runs through a pseudo-terminal, whose cost swings with the machine's
load; goal: at most 1.1.

usage: send_vs_push.py BUILD_DIR [ROUNDS]
"""
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FILES = 100
SIZE = 1 << 20
PHONE = "(00:1A:2B:3C:4D:5E)"


def timed(argv):
    """Runs argv; returns (exit status, wall seconds, CPU seconds, stdout, stderr)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        p = subprocess.Popen(argv, stdout=out, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (p.returncode, wall, usage.ru_utime + usage.ru_stime, out.read().decode(),
                err.read().decode())


class Phone:
    def __init__(self, program, inbox):
        self.proc = subprocess.Popen([program, "--inbox", inbox, "--mtu", "1024",
                                      "tcp:127.0.0.1:0"], stdout=subprocess.PIPE, text=True)
        self.port = self.proc.stdout.readline().strip().rsplit(":", 1)[1]

    def received_until_disconnect(self):
        names = []
        for line in self.proc.stdout:
            if line.startswith("received "):
                names.append(line.split()[1])
            elif line.startswith("disconnected"):
                return names
        raise RuntimeError("the phone ended before the link was closed")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def record_line(path, state):
    name = os.path.basename(path)
    fields = ["0", str(state), name, name, path, "", "", "1.04M", "2026-01-01 00:00:00", "-1",
              "", "", "", "", ""]
    return "\t".join(fields)


def states_of(path):
    with open(path, "rb") as f:
        lines = [line for line in f.read().decode().split("\r\n") if line]
    return [line.split("\t")[1] for line in lines]


def check_inbox(inbox, sources, received, who):
    if sorted(received) != sorted(os.path.basename(s) for s in sources):
        raise RuntimeError(f"{who}: the phone received {len(received)} of {len(sources)} files")
    for source in sources:
        stored = os.path.join(inbox, os.path.basename(source))
        if not filecmp.cmp(stored, source, shallow=False):
            raise RuntimeError(f"{who}: {stored} differs from its source")
        os.remove(stored)


class Rig:
    """The sources, the phone, the world and the two ways of sending."""

    def __init__(self, build):
        self.tools = os.path.join(build, "tools")
        self.work = tempfile.mkdtemp(prefix="tumoli-send-bench-")
        self.phone = None
        files = os.path.join(self.work, "files")
        os.makedirs(files)
        self.sources = []
        for i in range(FILES):
            path = os.path.join(files, f"f{i:03d}.bin")
            with open(path, "wb") as f:
                f.write(os.urandom(SIZE))
            self.sources.append(path)
        self.inbox = os.path.join(self.work, "inbox")
        self.lists = os.path.join(self.work, "lists")
        com = os.path.join(self.work, "com")
        os.makedirs(self.lists)
        os.makedirs(com, mode=0o700)
        self.phone = Phone(os.path.join(self.tools, "tumoli_phone"), self.inbox)
        world = os.path.join(self.work, "world.ini")
        with open(world, "w") as f:
            f.write("[radio]\nstack = bluesoleil\naddress = (00:11:22:33:44:55)\n"
                    f"[device]\naddress = {PHONE}\nname = phone\n"
                    "service = 0x1105 9 OBEX Object Push\n"
                    f"link.9 = tcp:127.0.0.1:{self.phone.port}\n")
        os.environ.update(KEST_STACK_PATH=os.path.join(build, "stacks"), KEST_BT_WORLD=world,
                          KEST_COM_DIR=com)

    def argv(self, who):
        if who == "push":
            return [os.path.join(self.tools, "tumoli_push"), "--quiet", "--stack", "bluesoleil",
                    PHONE] + self.sources
        with open(os.path.join(self.lists, "Current.btd"), "wb") as f:
            f.write("".join(record_line(s, 1) + "\r\n" for s in self.sources).encode())
        history = os.path.join(self.lists, "History.btd")
        if os.path.exists(history):
            os.remove(history)
        return [os.path.join(self.tools, "tumoli_send"), self.lists, PHONE]

    def run(self, who, wrapper=()):
        """One send; returns (wall, CPU, the worker's counts line)."""
        status, wall, cpu, out, err = timed(list(wrapper) + self.argv(who))
        if status != 0:
            raise RuntimeError(f"{who}: exit {status}: {err.strip()}")
        check_inbox(self.inbox, self.sources, self.phone.received_until_disconnect(), who)
        if who == "worker":
            if (states_of(os.path.join(self.lists, "Current.btd")) or
                    states_of(os.path.join(self.lists, "History.btd")) != ["2"] * FILES):
                raise RuntimeError(f"worker: the lists were not moved ({out.strip()})")
        return wall, cpu, out.strip()

    def close(self):
        if self.phone:
            self.phone.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    rig = Rig(build)
    try:
        walls, cpus, rows = [], [], []
        progress = ""
        for r in range(rounds):
            order = ["worker", "push"] if r % 2 == 0 else ["push", "worker"]
            got = {who: rig.run(who) for who in order}
            walls.append(got["worker"][0] / got["push"][0])
            cpus.append(got["worker"][1] / max(got["push"][1], 1e-6))
            rows.append((got["worker"][0], got["push"][0], got["worker"][1], got["push"][1]))
            progress = got["worker"][2]
        load = os.getloadavg()
        worker_wall = statistics.median(r[0] for r in rows)
        push_wall = statistics.median(r[1] for r in rows)
        quartiles = statistics.quantiles(walls, n=4) if len(walls) > 1 else walls * 3
        print(f"send worker against tumoli_push, {FILES} files of {SIZE >> 20} MiB at 1024-byte "
              f"packets through BlueSoleil, {rounds} rounds alternating, medians")
        print(f"  worker  wall {worker_wall:6.2f}s  "
              f"CPU {statistics.median(r[2] for r in rows):6.2f}s  ({progress})")
        print(f"  push    wall {push_wall:6.2f}s  "
              f"CPU {statistics.median(r[3] for r in rows):6.2f}s")
        print(f"  ratio worker/tumoli_push: wall {statistics.median(walls):.3f} (quartiles "
              f"{quartiles[0]:.3f} {quartiles[2]:.3f}), CPU {statistics.median(cpus):.3f} "
              f"(goal <= 1.1); ratio of the median walls {worker_wall / push_wall:.3f}")
        print("  per round wall ratios " + " ".join(f"{w:.3f}" for w in walls))
        print("  per round walls worker/push " +
              " ".join(f"{r[0]:.1f}/{r[1]:.1f}" for r in rows))
        print(f"  load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    finally:
        rig.close()


if __name__ == "__main__":
    main()
