#!/usr/bin/python3
"""l2cap_hold.py LISTEN SERVER SECONDS FLAG: a relay between a VM's
controllers and btvirt's server socket SERVER that holds each L2CAP
connection request the VM's host sends (for any PSM but SDP's) back by
SECONDS while the file FLAG exists.

Why: right after a Simple Pairing both kernels get Encryption Change at
once, and each reads the new key size from its controller before it lets
an L2CAP channel other than SDP through. The computer asks for its channel
as soon as its own answer came; when the phone's VM is the slower of two
on one busy host, the request finds the phone's kernel still waiting and
is refused ("security block"), and the push fails. Radios take that long
on the air anyway; here the computer's request waits, the rest flows.

Each connection on LISTEN (a unix socket) gets its own connection to
SERVER, made at once, so btvirt hands out its slots (and addresses) in the
order the VM opens its consoles. Packets from btvirt pass as they come.
"""
import os
import socket
import struct
import sys
import threading
import time


def packet_length(buf):
    """The length of the H4 packet at the start of buf, None if incomplete."""
    if not buf:
        return None
    kind = buf[0]
    if kind in (1, 3):  # command, SCO: a one-byte length at offset 3
        return 4 + buf[3] if len(buf) >= 4 else None
    if kind == 2:  # ACL: a two-byte length at offset 3
        return 5 + struct.unpack_from('<H', buf, 3)[0] if len(buf) >= 5 else None
    return len(buf)  # nothing a host sends: passed on as it is


def holds(packet):
    """An ACL start fragment carrying an L2CAP Connection Request, not SDP's."""
    if packet[0] != 2 or len(packet) < 15 or (packet[2] >> 4) & 3 not in (0, 2):
        return False
    cid = struct.unpack_from('<H', packet, 7)[0]
    code = packet[9]
    psm = struct.unpack_from('<H', packet, 13)[0]
    return cid == 1 and code == 2 and psm != 1


def hang_up(*sockets):
    """Both ways shut, so the thread on the other direction ends too."""
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def pipe_down(server, client):
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            client.sendall(data)
    except OSError:
        pass
    hang_up(client, server)


def relay(client, server, seconds, flag):
    threading.Thread(target=pipe_down, args=(server, client), daemon=True).start()
    buf = b''
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            buf += data
            while True:
                n = packet_length(buf)
                if n is None or len(buf) < n:
                    break
                packet, buf = buf[:n], buf[n:]
                if holds(packet) and os.path.exists(flag):
                    time.sleep(seconds)
                server.sendall(packet)
    except OSError:
        pass
    # The VM let go of its console: btvirt frees the slot once this closes.
    hang_up(client, server)
    client.close()
    server.close()


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    listen, path, seconds, flag = argv[1], argv[2], float(argv[3]), argv[4]
    if os.path.exists(listen):
        os.unlink(listen)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(listen)
    sock.listen(8)
    while True:
        client, _ = sock.accept()
        # Connected here, before the next console is accepted: the order
        # of btvirt's slots is the order of the VM's consoles.
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            server.connect(path)
        except OSError as e:
            print('l2cap_hold: %s: %s' % (path, e), file=sys.stderr)
            client.close()
            continue
        threading.Thread(target=relay, args=(client, server, seconds, flag), daemon=True).start()


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:
        sys.exit(0)
