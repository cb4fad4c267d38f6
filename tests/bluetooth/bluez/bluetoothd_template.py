'''bluetoothd for the tests: python-dbusmock's bluez5 template, with what
bluetoothd does that the template leaves out played as bluetoothd plays it.

- The agent manager keeps which connection registered each agent, and
  AskAgent asks the agent bluetoothd would ask (the default agent, else the
  one registered first) for a PIN code or passkey, the way bluetoothd does
  when a device pairs: the device is paired when the agent answers.
- Devices named with ExpectDevice appear (InterfacesAdded) shortly after an
  adapter starts discovering; known devices named with ExpectInReach show
  they are in reach (a new RSSI).
- AddPhone adds a known device with its name, class and pairing at once.
'''

import dbus
from dbusmock import mockobject
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 (the template's mock methods)
from dbusmock.templates import bluez5
from gi.repository import GLib

TEST_IFACE = BLUEZ_MOCK_IFACE  # noqa: F405
AGENT_IFACE = 'org.bluez.Agent1'


def _manager():
    return mockobject.objects['/org/bluez']


def _device_path(adapter, address):
    return '/org/bluez/' + adapter + '/dev_' + address.replace(':', '_').upper()


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='os', out_signature='',  # noqa: F405
                     sender_keyword='sender')
def RegisterAgentFrom(manager, agent_path, capability, sender=None):
    if capability not in ('DisplayOnly', 'DisplayYesNo', 'KeyboardOnly', 'NoInputNoOutput',
                          'KeyboardDisplay'):
        raise dbus.exceptions.DBusException('Unsupported capability ' + capability,
                                            name='org.bluez.Error.InvalidArguments')
    key = (str(sender), str(agent_path))
    if key in manager.agents:
        raise dbus.exceptions.DBusException('Agent already registered',
                                            name='org.bluez.Error.AlreadyExists')
    manager.agents[key] = {'capability': str(capability), 'asked_default': False}
    manager.agent_order.append(key)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='',  # noqa: F405
                     sender_keyword='sender')
def UnregisterAgentFrom(manager, agent_path, sender=None):
    key = (str(sender), str(agent_path))
    if key not in manager.agents:
        raise dbus.exceptions.DBusException('No such agent', name='org.bluez.Error.DoesNotExist')
    del manager.agents[key]
    manager.agent_order.remove(key)
    if manager.default_key == key:
        manager.default_key = None


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='',  # noqa: F405
                     sender_keyword='sender')
def RequestDefaultAgentFrom(manager, agent_path, sender=None):
    key = (str(sender), str(agent_path))
    if key not in manager.agents:
        raise dbus.exceptions.DBusException('No such agent', name='org.bluez.Error.DoesNotExist')
    manager.agents[key]['asked_default'] = True
    manager.default_key = key


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='a(ssbb)')
def Agents(_self):
    '''Each registered agent: owner, path, asked to be the default, is the default.'''
    manager = _manager()
    return [(owner, path, manager.agents[(owner, path)]['asked_default'],
             manager.default_key == (owner, path)) for owner, path in manager.agent_order]


@dbus.service.method(TEST_IFACE, in_signature='sss', out_signature='s',
                     async_callbacks=('reply', 'error'))
def AskAgent(_self, method, adapter, address, reply, error):
    '''Asks the agent for a device's PIN code ("RequestPinCode") or passkey
    ("RequestPasskey") and answers with what it said, as text.'''
    manager = _manager()
    key = manager.default_key or (manager.agent_order[0] if manager.agent_order else None)
    if key is None:
        error(dbus.exceptions.DBusException('No agent', name='org.bluez.Error.Failed'))
        return
    owner, agent_path = key
    path = _device_path(adapter, address)

    def answered(value):
        bluez5.PairDevice(None, adapter, address, bluez5.MOCK_PHONE_CLASS)
        reply(str(value))

    bus = manager.connection
    bus.call_async(owner, agent_path, AGENT_IFACE, method, 'o', [dbus.ObjectPath(path)],
                   answered, error, timeout=30)


@dbus.service.method(TEST_IFACE, in_signature='sssubb', out_signature='s')
def AddPhone(self, adapter, address, name, class_, paired, trusted):
    path = bluez5.AddDevice(self, adapter, address, name)
    device = mockobject.objects[path]
    device.props[DEVICE_IFACE]['Class'] = dbus.UInt32(class_, variant_level=1)  # noqa: F405
    device.props[DEVICE_IFACE]['Paired'] = dbus.Boolean(paired, variant_level=1)  # noqa: F405
    device.props[DEVICE_IFACE]['Trusted'] = dbus.Boolean(trusted, variant_level=1)  # noqa: F405
    device.paired = bool(paired)
    return path


@dbus.service.method(TEST_IFACE, in_signature='sssu', out_signature='')
def ExpectDevice(_self, adapter, address, name, class_):
    _manager().expected.setdefault(adapter, []).append(('new', address, name, class_))


@dbus.service.method(TEST_IFACE, in_signature='ss', out_signature='')
def ExpectInReach(_self, adapter, address):
    _manager().expected.setdefault(adapter, []).append(('known', address, '', 0))


def _appear(adapter_name):
    main = mockobject.objects['/']
    for kind, address, name, class_ in _manager().expected.pop(adapter_name, []):
        if kind == 'new':
            path = bluez5.AddDevice(main, adapter_name, address, name)
            mockobject.objects[path].UpdateProperties(
                DEVICE_IFACE, {'Class': dbus.UInt32(class_, variant_level=1)})  # noqa: F405
        else:
            mockobject.objects[_device_path(adapter_name, address)].UpdateProperties(
                DEVICE_IFACE, {'RSSI': dbus.Int16(-42, variant_level=1)})  # noqa: F405
    return False


def _start_discovery(adapter):
    bluez5.StartDiscovery(adapter)
    GLib.timeout_add(50, _appear, adapter.__dbus_object_path__.rsplit('/', 1)[1])


@dbus.service.method(TEST_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    path = bluez5.AddAdapter(self, device_name, system_name)
    methods = mockobject.objects[path].methods[ADAPTER_IFACE]  # noqa: F405
    in_sig, out_sig, _code, wrapper = methods['StartDiscovery']
    methods['StartDiscovery'] = (in_sig, out_sig, _start_discovery, wrapper)
    return path


def load(mock, parameters):
    bluez5.load(mock, parameters)
    manager = _manager()
    manager.agents = {}
    manager.agent_order = []
    manager.default_key = None
    manager.expected = {}
    methods = manager.methods[AGENT_MANAGER_IFACE]  # noqa: F405
    for name, fn in (('RegisterAgent', RegisterAgentFrom), ('UnregisterAgent', UnregisterAgentFrom),
                     ('RequestDefaultAgent', RequestDefaultAgentFrom)):
        methods[name] = (fn._dbus_in_signature, fn._dbus_out_signature, '', fn)
