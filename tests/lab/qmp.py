#!/usr/bin/python3
"""What the lab's host does to a running VM, through its QMP socket.

  qmp.py SOCKET stick-in IMAGE   plug a USB stick (usb-storage on the VM's
                                 xhci controller) holding the raw IMAGE
  qmp.py SOCKET stick-out        pull it, as a hand pulls it: no warning
  qmp.py SOCKET bt-replug N SERVER
                                 give the VM's controller N a fresh btvirt
                                 controller: its virtio console and its
                                 socket go, and a new pair to btvirt's
                                 SERVER socket takes their place

A fresh controller gets the lowest free slot of btvirt's server, which is
the one just freed, and so the same address; what btvirt's controllers
remember of earlier pairings (the peer's IO capability, who began an
authentication) goes with the old one. Exit status 0 when QEMU did it all.
"""
import json
import socket
import sys
import time


class Qmp:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.file = self.sock.makefile('rw')
        self.events = []
        self.read()  # the greeting
        self.call('qmp_capabilities')

    def read(self):
        line = self.file.readline()
        if not line:
            raise RuntimeError('QEMU closed the monitor')
        return json.loads(line)

    def call(self, command, **arguments):
        self.file.write(json.dumps({'execute': command, 'arguments': arguments}) + '\n')
        self.file.flush()
        while True:
            answer = self.read()
            if 'event' in answer:
                self.events.append(answer)
            elif 'error' in answer:
                raise RuntimeError('%s: %s' % (command, answer['error'].get('desc')))
            else:
                return answer.get('return')

    def wait_deleted(self, device, seconds=20):
        """Waits for QEMU's word that the device is gone."""
        end = time.monotonic() + seconds
        self.sock.settimeout(seconds)
        while time.monotonic() < end:
            for e in self.events:
                if e['event'] == 'DEVICE_DELETED' and e.get('data', {}).get('device') == device:
                    return
            self.events.append(self.read())
        raise RuntimeError('%s was not removed' % device)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    q = Qmp(argv[1])
    what = argv[2]
    if what == 'stick-in' and len(argv) == 4:
        q.call('blockdev-add', driver='raw', **{'node-name': 'stick'},
               file={'driver': 'file', 'filename': argv[3]})
        q.call('device_add', driver='usb-storage', id='stick', bus='xhci.0', drive='stick',
               removable=True)
    elif what == 'stick-out' and len(argv) == 3:
        q.call('device_del', id='stick')
        q.wait_deleted('stick')
        q.call('blockdev-del', **{'node-name': 'stick'})
    elif what == 'bt-replug' and len(argv) == 5:
        n, path = argv[3], argv[4]
        q.call('device_del', id='vc' + n)
        q.wait_deleted('vc' + n)
        q.call('chardev-remove', id='bt' + n)
        # btvirt frees the old slot when it sees the socket close; the new
        # connection must come after that to get the same slot.
        time.sleep(1)
        q.call('chardev-add', id='bt' + n, backend={
            'type': 'socket',
            'data': {'addr': {'type': 'unix', 'data': {'path': path}}, 'server': False}})
        q.call('device_add', driver='virtconsole', id='vc' + n, chardev='bt' + n)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except (OSError, RuntimeError, ValueError) as e:
        print('qmp:', e, file=sys.stderr)
        sys.exit(1)
