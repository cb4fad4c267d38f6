#!/usr/bin/env python3
"""Our download engine against curl on the same loopback servers, in one run.

Cases: 1 GiB over HTTP (to a file and to /dev/null), 1 GiB over HTTPS (TLS
1.3 with AES-256-GCM on both sides: nginx offers TLS 1.3 only and both
clients, OpenSSL 3 each, pick the same first cipher), 256 MiB over FTP
(passive), and 100 simultaneous 10 MiB HTTP downloads (one thread and loop
each for us, curl --parallel --parallel-max 100 for curl). BIG_MIB in the
environment shrinks the 1 GiB file (and the FTP file to a quarter of it) for
quick runs on a busy machine.

Each case also runs the floor: bench/floor_fetch, the least work the machine
can do for the same bytes (splice(2) socket -> pipe -> file for plain bodies,
OpenSSL into one buffer and write(2) for https). Runs alternate within a
round, ours, curl's and the floor's in an order that turns from round to
round, each after writing 1.5 GiB of memory so
the host does not reclaim memory during a timed run. Prints the medians of
the per-round ratios of wall time and CPU time (ours / curl's and ours /
floor's) and the peak memory (maximum resident set) of ours and curl's.

usage: download_vs_curl.py BUILD_DIR [ROUNDS] [CASE]   (CASE: a part of a case name)
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/release"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
FETCH = os.path.join(BUILD, "bench", "tumoli_fetch")
PREFAULT = os.path.join(BUILD, "bench", "prefault")
FLOOR = os.path.join(BUILD, "bench", "floor_fetch")
PEAK_RSS = os.path.join(BUILD, "bench", "peak_rss")
BIG_MIB = int(os.environ.get("BIG_MIB", "1024"))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port):
    for _ in range(500):
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close()
            return
        except OSError:
            time.sleep(0.01)
    raise RuntimeError(f"nothing listens on {port}")


def make_file(path, size):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            f.write(chunk)


def make_certificates(folder):
    """A test authority and a certificate for 127.0.0.1 signed by it."""
    os.makedirs(folder, exist_ok=True)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Bench CA", "-addext", "basicConstraints=critical,CA:TRUE")
    openssl("req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext")
    return {name: os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key")}


def start_nginx(prefix, root, certs):
    port = free_port()
    tls_port = free_port()
    os.makedirs(os.path.join(prefix, "tmp"), exist_ok=True)
    conf = os.path.join(prefix, "nginx.conf")
    user = "user root;\n" if os.geteuid() == 0 else ""
    with open(conf, "w") as f:
        f.write(f"""{user}worker_processes 2;
error_log {prefix}/error.log;
pid {prefix}/nginx.pid;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {prefix}/tmp/body;
  proxy_temp_path {prefix}/tmp/proxy;
  fastcgi_temp_path {prefix}/tmp/fastcgi;
  uwsgi_temp_path {prefix}/tmp/uwsgi;
  scgi_temp_path {prefix}/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {{ listen 127.0.0.1:{port}; root {root}; }}
  server {{
    listen 127.0.0.1:{tls_port} ssl;
    root {root};
    ssl_protocols TLSv1.3;
    ssl_certificate {certs["server.pem"]};
    ssl_certificate_key {certs["server.key"]};
  }}
}}
""")
    p = subprocess.Popen(["nginx", "-p", prefix, "-c", conf, "-g", "daemon off;"])
    wait_port(port)
    wait_port(tls_port)
    return p, port, tls_port


def start_vsftpd(prefix, root):
    port = free_port()
    empty = os.path.join(prefix, "empty")
    os.makedirs(empty, exist_ok=True)
    conf = os.path.join(prefix, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write(f"""listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
anon_root={root}
local_enable=NO
write_enable=NO
pasv_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
secure_chroot_dir={empty}
xferlog_enable=NO
vsftpd_log_file={prefix}/vsftpd.log
""")
    os.chmod(conf, 0o600)
    p = subprocess.Popen(["vsftpd", conf])
    wait_port(port)
    return p, port


def run(cmd, out):
    """Wall seconds, CPU seconds (user + system) and peak RSS in KiB of one command.
    Every run writes fresh files: the output folder is emptied first."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run([PREFAULT], check=True)
    report = out + ".rss"
    start = time.monotonic()
    p = subprocess.Popen([PEAK_RSS, report, *cmd], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"failed: {' '.join(cmd[:4])} ...")
    with open(report) as f:
        rss = int(f.read())
    return wall, usage.ru_utime + usage.ru_stime, rss


def same_file(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def main():
    only = sys.argv[3] if len(sys.argv) > 3 else ""
    work = tempfile.mkdtemp(prefix="tumoli-bench-")
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    files = os.path.join(root, "files")
    out = os.path.join(work, "out")
    os.makedirs(files)
    os.makedirs(out)
    for d in (root, files):
        os.chmod(d, 0o755)
    make_file(os.path.join(files, "big.bin"), BIG_MIB << 20)
    make_file(os.path.join(files, "mid.bin"), max(BIG_MIB // 4, 1) << 20)
    make_file(os.path.join(files, "small.bin"), 10 << 20)
    certs = make_certificates(os.path.join(work, "certs"))
    # Our engine trusts what SSL_CERT_FILE names; curl is told the same file.
    os.environ["SSL_CERT_FILE"] = certs["ca.pem"]
    nginx, hport, sport = start_nginx(os.path.join(work, "nginx"), root, certs)
    vsftpd, fport = start_vsftpd(os.path.join(work, "vsftpd"), root)
    http = f"http://127.0.0.1:{hport}/files/"
    https = f"https://127.0.0.1:{sport}/files/"
    ftp = f"ftp://127.0.0.1:{fport}/files/"
    par = f"{out}/p%d"
    curl_par = ["curl", "-s", "--parallel", "--parallel-max", "100"]
    for i in range(100):
        curl_par += ["-o", f"{out}/p{i}", http + "small.bin"]

    big = f"{BIG_MIB // 1024} GiB" if BIG_MIB % 1024 == 0 else f"{BIG_MIB} MiB"
    mid = f"{max(BIG_MIB // 4, 1)} MiB"
    # name, ours, curl's, the floor's, (served file, file written) to compare
    cases = [
        (f"HTTP {big} to a file", [FETCH, http + "big.bin", f"{out}/big"],
         ["curl", "-s", "-o", f"{out}/big", http + "big.bin"],
         [FLOOR, http + "big.bin", f"{out}/big"], ("big.bin", "big")),
        (f"HTTP {big} to /dev/null", [FETCH, http + "big.bin", "/dev/null"],
         ["curl", "-s", "-o", "/dev/null", http + "big.bin"],
         [FLOOR, http + "big.bin", "/dev/null"], None),
        (f"HTTPS {big} to a file", [FETCH, https + "big.bin", f"{out}/big"],
         ["curl", "-s", "--cacert", certs["ca.pem"], "-o", f"{out}/big", https + "big.bin"],
         [FLOOR, https + "big.bin", f"{out}/big"], ("big.bin", "big")),
        (f"FTP (PASV) {mid} to a file", [FETCH, ftp + "mid.bin", f"{out}/mid"],
         ["curl", "-s", "--disable-epsv", "-o", f"{out}/mid", ftp + "mid.bin"],
         [FLOOR, ftp + "mid.bin", f"{out}/mid"], ("mid.bin", "mid")),
        ("HTTP 100 x 10 MiB at once", [FETCH, "--parallel", "100", http + "small.bin", par],
         curl_par, [FLOOR, "--parallel", "100", http + "small.bin", par], ("small.bin", "p99")),
        ("HTTP 10 MiB to a file", [FETCH, http + "small.bin", f"{out}/small"],
         ["curl", "-s", "-o", f"{out}/small", http + "small.bin"],
         [FLOOR, http + "small.bin", f"{out}/small"], ("small.bin", "small")),
    ]
    try:
        print(f"tumoli_fetch against curl and the floor (floor_fetch), {ROUNDS} rounds each, "
              "order turning, medians of per-round ratios")
        for name, ours_cmd, curl_cmd, floor_cmd, check in cases:
            if only and only not in name:
                continue
            ratios = {"curl wall": [], "curl cpu": [], "floor wall": [], "floor cpu": []}
            rows = []
            for round_ in range(ROUNDS):
                # The order turns each round, so whatever one run leaves
                # behind (written-back pages, a warm server) falls on each
                # command in turn.
                timed = [None, None, None]
                for k in range(3):
                    which = (round_ + k) % 3
                    cmd = (ours_cmd, curl_cmd, floor_cmd)[which]
                    timed[which] = run(cmd, out)
                    if check:
                        assert same_file(os.path.join(files, check[0]), os.path.join(out, check[1])), \
                            f"{name}: {cmd[0]} wrote other bytes"
                ours, theirs, floor = timed
                ratios["curl wall"].append(ours[0] / theirs[0])
                ratios["curl cpu"].append(ours[1] / max(theirs[1], 1e-3))
                ratios["floor wall"].append(ours[0] / floor[0])
                ratios["floor cpu"].append(ours[1] / max(floor[1], 1e-3))
                rows.append(timed)
            med = {k: statistics.median(v) for k, v in ratios.items()}
            wall = [statistics.median(r[i][0] for r in rows) for i in range(3)]
            cpu = [statistics.median(r[i][1] for r in rows) for i in range(3)]
            rss = [max(r[i][2] for r in rows) / 1024 for i in range(3)]
            print(f"{name}")
            print(f"  wall  ours {wall[0]:7.3f}s  curl {wall[1]:7.3f}s  floor {wall[2]:7.3f}s"
                  f"   ours/curl {med['curl wall']:5.2f}  ours/floor {med['floor wall']:5.2f}")
            print(f"  cpu   ours {cpu[0]:7.3f}s  curl {cpu[1]:7.3f}s  floor {cpu[2]:7.3f}s"
                  f"   ours/curl {med['curl cpu']:5.2f}  ours/floor {med['floor cpu']:5.2f}")
            print(f"  peak RSS  ours {rss[0]:6.1f} MiB  curl {rss[1]:6.1f} MiB  floor {rss[2]:6.1f} MiB")
    finally:
        nginx.terminate()
        vsftpd.terminate()
        nginx.wait()
        vsftpd.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
