#!/usr/bin/env python3
"""tumoli_push against obexftp, pushing the same file to openobex's own OBEX
server (obex_test -i, TCP port 650, packets of at most 1024 bytes).

Each push runs in a network namespace of its own (unshare -n, loopback up)
with a fresh obex_test: the server serves one session per process, and its
port would linger in TIME_WAIT for the next one. Pushes alternate (ours
first in even rounds, obexftp's first in odd ones); after each the stored
file is compared byte for byte with the source. Prints, per size, the
median of the per-round ratios of wall time and of CPU time (user + system
of the pushing process, ours / obexftp's).

Then, with our own libopenobex phone: the push over a pseudo-terminal as a
COM port against the same push over TCP (wall ratio), the throughput of a
push over TCP at 65535-byte packets, and through the emulated stacks the
BlueSoleil path (a virtual COM port bridged to the phone) against the
Microsoft stack's socket path.

usage: push_vs_obexftp.py BUILD_DIR [ROUNDS]
"""
import filecmp
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = [10 << 20, 100 << 20]


def tool(build, name):
    return os.path.join(build, "tools", name)


def wait_listening(port, proc, seconds=5.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        out = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
        if f":{port} " in out:
            return
        if proc.poll() is not None:
            raise RuntimeError("obex_test ended before it listened")
        time.sleep(0.01)
    raise RuntimeError(f"nothing listens on {port}")


def timed(argv):
    """Runs argv; returns (exit status, wall seconds, CPU seconds)."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, wall, usage.ru_utime + usage.ru_stime


def one_push(client, build, source, folder):
    """Inside a fresh network namespace: serve obex_test in folder, push."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    server = subprocess.Popen(["obex_test", "-i"], cwd=folder, stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server.stdin.write(b"s\n")
    server.stdin.flush()
    try:
        wait_listening(650, server)
        if client == "tumoli":
            argv = [tool(build, "tumoli_push"), "--quiet", "--tcp", "127.0.0.1:650", source]
        else:
            argv = ["obexftp", "-n", "127.0.0.1", "-U", "none", "-H", "-S", "-p", source]
        status, wall, cpu = timed(argv)
    finally:
        server.kill()
        server.wait()
    stored = os.path.join(folder, os.path.basename(source))
    same = os.path.exists(stored) and filecmp.cmp(stored, source, shallow=False)
    if os.path.exists(stored):
        os.remove(stored)
    # obexftp exits 255 even when the file arrived: the bytes on disk decide.
    print(json.dumps({"status": status, "wall": wall, "cpu": cpu, "same": same}))


def push_in_namespace(client, build, source, folder):
    out = subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__), "--one",
                          client, build, source, folder],
                         capture_output=True, text=True, check=True).stdout
    result = json.loads(out.strip().splitlines()[-1])
    if not result["same"]:
        raise RuntimeError(f"{client}: the stored file differs from the source ({result})")
    return result


def make_file(path, size):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            f.write(chunk)


def against_obexftp(build, rounds, work):
    for size in SIZES:
        source = os.path.join(work, f"push-{size >> 20}m.bin")
        make_file(source, size)
        folder = os.path.join(work, "server")
        os.makedirs(folder, exist_ok=True)
        walls, cpus, ours = [], [], []
        for r in range(rounds):
            order = ["tumoli", "obexftp"] if r % 2 == 0 else ["obexftp", "tumoli"]
            got = {c: push_in_namespace(c, build, source, folder) for c in order}
            walls.append(got["tumoli"]["wall"] / got["obexftp"]["wall"])
            cpus.append(got["tumoli"]["cpu"] / max(got["obexftp"]["cpu"], 1e-6))
            ours.append(got["tumoli"]["wall"])
        mbs = size / (1 << 20) / statistics.median(ours)
        print(f"obex_test {size >> 20} MiB at 1024-byte packets: wall ratio "
              f"{statistics.median(walls):.2f} (goal <= 1.0), CPU ratio "
              f"{statistics.median(cpus):.2f} (goal <= 1.2), ours {mbs:.1f} MB/s")
        os.remove(source)


class Phone:
    def __init__(self, build, args):
        self.proc = subprocess.Popen([tool(build, "tumoli_phone")] + args,
                                     stdout=subprocess.PIPE, text=True)
        self.line = self.proc.stdout.readline().strip()

    def wait_for(self, prefix):
        for line in self.proc.stdout:
            if line.startswith(prefix):
                return line.strip()
        raise RuntimeError(f"the phone ended before {prefix}")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def with_our_phone(build, rounds, work):
    size = 100 << 20
    source = os.path.join(work, "phone.bin")
    make_file(source, size)
    inbox = os.path.join(work, "inbox")
    com = os.path.join(work, "com")
    os.makedirs(com, exist_ok=True)
    push = tool(build, "tumoli_push")
    name = os.path.basename(source)

    def run(argv, phone):
        status, wall, cpu = timed(argv)
        phone.wait_for("received " + name)
        stored = os.path.join(inbox, name)
        if status != 0 or not filecmp.cmp(stored, source, shallow=False):
            raise RuntimeError(f"{argv}: push failed or the stored file differs")
        os.remove(stored)
        return wall, cpu

    for mtu in ["1024", "65535"]:
        tcp = Phone(build, ["--inbox", inbox, "--mtu", mtu, "tcp:127.0.0.1:0"])
        port = tcp.line.rsplit(":", 1)[1]
        pty = Phone(build, ["--inbox", inbox, "--mtu", mtu, "pty:" + os.path.join(com, "COM5")])
        os.environ["KEST_COM_DIR"] = com
        ratios, tcp_walls = [], []
        for r in range(rounds):
            sock = [push, "--quiet", "--packet-size", "65535", "--tcp", f"127.0.0.1:{port}", source]
            line = [push, "--quiet", "--packet-size", "65535", "--com", "5", source]
            if r % 2 == 0:
                w_sock, _ = run(sock, tcp)
                w_pty, _ = run(line, pty)
            else:
                w_pty, _ = run(line, pty)
                w_sock, _ = run(sock, tcp)
            ratios.append(w_pty / w_sock)
            tcp_walls.append(w_sock)
        tcp.stop()
        pty.stop()
        print(f"our phone {size >> 20} MiB at {mtu}-byte packets: pty path / socket path "
              f"wall {statistics.median(ratios):.2f} (goal <= 1.3); socket path "
              f"{size / (1 << 20) / statistics.median(tcp_walls):.1f} MB/s")
    os.remove(source)


def through_stacks(build, rounds, work):
    size = 20 << 20
    source = os.path.join(work, "stack.bin")
    make_file(source, size)
    inbox = os.path.join(work, "stack-inbox")
    com = os.path.join(work, "stack-com")
    os.makedirs(com, mode=0o700, exist_ok=True)
    push = tool(build, "tumoli_push")
    name = os.path.basename(source)
    for mtu in ["1024", "65535"]:
        phone = Phone(build, ["--inbox", inbox, "--mtu", mtu, "tcp:127.0.0.1:0"])
        port = phone.line.rsplit(":", 1)[1]
        world = os.path.join(work, "world.ini")
        with open(world, "w") as f:
            f.write("[radio]\nstack = bluesoleil\naddress = (00:11:22:33:44:55)\n"
                    "[radio]\nstack = microsoft\naddress = (00:11:22:33:44:58)\n"
                    "[device]\naddress = (00:1A:2B:3C:4D:5E)\n"
                    "service = 0x1105 9 OBEX Object Push\n"
                    f"link.9 = tcp:127.0.0.1:{port}\n")
        os.environ.update(KEST_STACK_PATH=os.path.join(build, "stacks"), KEST_BT_WORLD=world,
                          KEST_COM_DIR=com)
        ratios = []
        for r in range(rounds):
            walls = {}
            order = ["bluesoleil", "microsoft"] if r % 2 == 0 else ["microsoft", "bluesoleil"]
            for stack in order:
                status, wall, _ = timed([push, "--quiet", "--packet-size", "65535", "--stack",
                                         stack, "(00:1A:2B:3C:4D:5E)", source])
                phone.wait_for("received " + name)
                stored = os.path.join(inbox, name)
                if status != 0 or not filecmp.cmp(stored, source, shallow=False):
                    raise RuntimeError(f"{stack}: push failed or the stored file differs")
                os.remove(stored)
                walls[stack] = wall
            ratios.append(walls["bluesoleil"] / walls["microsoft"])
        phone.stop()
        print(f"stacks {size >> 20} MiB at {mtu}-byte packets: BlueSoleil (virtual COM port) / "
              f"Microsoft (socket) wall {statistics.median(ratios):.2f}")
    os.remove(source)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--one":
        one_push(*sys.argv[2:6])
        return
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    for program in ["obex_test", "obexftp", "unshare", "ss", "ip"]:
        if not shutil.which(program):
            sys.exit(f"push bench: {program} is missing (scripts/setup installs it)")
    work = tempfile.mkdtemp(prefix="tumoli-push-bench-")
    try:
        against_obexftp(build, rounds, work)
        with_our_phone(build, rounds, work)
        through_stacks(build, rounds, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
