#!/usr/bin/python3
"""BlueZ's other users in the lab (runs inside a VM).

  lab_agent.py agent PIN      the default Agent1, as the phone's or the
                              desktop's own agent with a user who says yes:
                              answers PIN requests with PIN, confirmations
                              and authorisations with yes; prints each call
  lab_agent.py push HCI ADDRESS FILE
                              BlueZ's own OBEX client (obexd, session bus)
                              pushes FILE from adapter HCI to ADDRESS
"""
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)


def log(*words):
    print('lab_agent:', *words, flush=True)


class Agent(dbus.service.Object):
    def __init__(self, bus, path, pin):
        super().__init__(bus, path)
        self.pin = pin

    @dbus.service.method('org.bluez.Agent1', in_signature='o', out_signature='s')
    def RequestPinCode(self, device):
        log('RequestPinCode', device, '->', self.pin)
        return self.pin

    @dbus.service.method('org.bluez.Agent1', in_signature='o', out_signature='u')
    def RequestPasskey(self, device):
        log('RequestPasskey', device)
        return dbus.UInt32(int(self.pin))

    @dbus.service.method('org.bluez.Agent1', in_signature='ou', out_signature='')
    def RequestConfirmation(self, device, passkey):
        log('RequestConfirmation', device, '%06u' % passkey)

    @dbus.service.method('org.bluez.Agent1', in_signature='o', out_signature='')
    def RequestAuthorization(self, device):
        log('RequestAuthorization', device)

    @dbus.service.method('org.bluez.Agent1', in_signature='os', out_signature='')
    def AuthorizeService(self, device, uuid):
        log('AuthorizeService', device, uuid)

    @dbus.service.method('org.bluez.Agent1', in_signature='ouq', out_signature='')
    def DisplayPasskey(self, device, passkey, entered):
        log('DisplayPasskey', device, passkey)

    @dbus.service.method('org.bluez.Agent1', in_signature='os', out_signature='')
    def DisplayPinCode(self, device, pin):
        log('DisplayPinCode', device, pin)

    @dbus.service.method('org.bluez.Agent1', in_signature='', out_signature='')
    def Cancel(self):
        log('Cancel')

    @dbus.service.method('org.bluez.Agent1', in_signature='', out_signature='')
    def Release(self):
        log('Release')


def agent(pin):
    bus = dbus.SystemBus()
    path = '/lab/agent'
    Agent(bus, path, pin)
    manager = dbus.Interface(bus.get_object('org.bluez', '/org/bluez'), 'org.bluez.AgentManager1')
    manager.RegisterAgent(path, 'KeyboardDisplay')
    manager.RequestDefaultAgent(path)
    log('ready, PIN', pin)
    GLib.MainLoop().run()


def push(hci, address, name):
    bus = dbus.SystemBus()
    source = bus.get_object('org.bluez', '/org/bluez/' + hci)
    source_address = str(dbus.Interface(source, 'org.freedesktop.DBus.Properties').Get(
        'org.bluez.Adapter1', 'Address'))
    session_bus = dbus.SessionBus()
    client = dbus.Interface(session_bus.get_object('org.bluez.obex', '/org/bluez/obex'),
                            'org.bluez.obex.Client1')
    session = client.CreateSession(address, {'Target': 'opp', 'Source': source_address})
    opp = dbus.Interface(session_bus.get_object('org.bluez.obex', session),
                         'org.bluez.obex.ObjectPush1')
    transfer, _ = opp.SendFile(name)
    loop = GLib.MainLoop()
    result = {}

    def changed(interface, properties, invalidated, path=None):
        if path == transfer and properties.get('Status') in ('complete', 'error'):
            result['status'] = str(properties['Status'])
            loop.quit()
    session_bus.add_signal_receiver(changed, 'PropertiesChanged',
                                    'org.freedesktop.DBus.Properties', path_keyword='path')
    GLib.timeout_add(120000, loop.quit)
    loop.run()
    client.RemoveSession(session)
    log('push', name, result.get('status', 'no answer'))
    return 0 if result.get('status') == 'complete' else 1


def main(argv):
    if len(argv) == 3 and argv[1] == 'agent':
        agent(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == 'push':
        return push(argv[2], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
