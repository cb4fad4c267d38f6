'''bluetoothd for the tests: python-dbusmock's bluez5 template, with what
bluetoothd does that the template leaves out played as bluetoothd plays it.

- The agent manager keeps which connection registered each agent, and
  agents are chosen as bluetoothd chooses them: Device1.Pair asks the
  agent the calling connection registered, else the default agent; a
  pairing the test starts from the device's side (AskAgent, as when the
  kernel's link asks for it) asks only the default agent. The agent is
  asked for a PIN code, or for a passkey or to confirm a number where
  SetPairMethod says so; the device is paired when the agent answers, and
  each answer is kept (PinAnswers), each error too (AgentErrors).
  CancelAgent tells the agent last asked that BlueZ gave up on its request,
  as bluetoothd does when a pairing ends before the agent answered. SetPairMethod "PassingKey" plays the
  key of an earlier link that did not bond: Pair answers AlreadyExists
  while that link is up, the link drops a moment later, and the next Pair
  asks for a PIN code.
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


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='a(ssbbs)')
def Agents(_self):
    '''Each registered agent: owner, path, asked to be the default, is the
    default, its capability.'''
    manager = _manager()
    return [(owner, path, manager.agents[(owner, path)]['asked_default'],
             manager.default_key == (owner, path), manager.agents[(owner, path)]['capability'])
            for owner, path in manager.agent_order]


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='')
def CancelAgent(_self):
    '''bluetoothd gives up on the request it put to an agent last: Cancel.'''
    key = _manager().last_asked
    if key is None:
        raise dbus.exceptions.DBusException('No agent asked', name='org.bluez.Error.Failed')
    _manager().connection.call_async(key[0], key[1], AGENT_IFACE, 'Cancel', '', [],
                                     lambda *_args: None, lambda *_args: None, timeout=30)


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='a(sss)')
def AgentErrors(_self):
    '''Each error an agent answered: device address, what was asked, the
    D-Bus error name.'''
    return _manager().agent_errors


def _ask(key, method, adapter, address, answered, failed):
    '''Asks that agent for the device's PIN code or passkey; the device is
    paired when it answers.'''
    manager = _manager()
    owner, agent_path = key
    path = _device_path(adapter, address)

    def done(value='confirmed'):
        manager.pin_answers.append((str(address), str(method), str(value)))
        bluez5.PairDevice(None, adapter, address, bluez5.MOCK_PHONE_CLASS)
        answered(str(value))

    def error(e):
        name = e.get_dbus_name() if hasattr(e, 'get_dbus_name') else str(e)
        manager.agent_errors.append((str(address), str(method), str(name)))
        failed(e)

    # "RequestConfirmation:NNNNNN": the number both sides show;
    # "DisplayPinCode:CODE", "DisplayPasskey:NNNNNN": what BlueZ shows.
    name, _, number = str(method).partition(':')
    signature, args = 'o', [dbus.ObjectPath(path)]
    if name == 'RequestConfirmation':
        signature, args = 'ou', args + [dbus.UInt32(int(number or 0))]
    elif name == 'DisplayPinCode':
        signature, args = 'os', args + [dbus.String(number)]
    elif name == 'DisplayPasskey':
        signature, args = 'ouq', args + [dbus.UInt32(int(number or 0)), dbus.UInt16(0)]
    manager.last_asked = key
    manager.connection.call_async(owner, agent_path, AGENT_IFACE, name, signature,
                                  args, done, error, timeout=30)


@dbus.service.method(TEST_IFACE, in_signature='sss', out_signature='s',
                     async_callbacks=('reply', 'error'))
def AskAgent(_self, method, adapter, address, reply, error):
    '''A pairing from the device's side: asks the default agent for the
    device's PIN code ("RequestPinCode") or passkey ("RequestPasskey") and
    answers with what it said, as text.'''
    key = _manager().default_key
    if key is None:
        error(dbus.exceptions.DBusException('No agent', name='org.bluez.Error.Failed'))
        return
    _ask(key, method, adapter, address, reply, error)


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='',  # noqa: F405
                     sender_keyword='sender', async_callbacks=('reply', 'error'))
def PairFrom(device, sender=None, reply=None, error=None):
    manager = _manager()
    if device.paired:
        error(dbus.exceptions.DBusException('Already paired',
                                            name='org.bluez.Error.AlreadyExists'))
        return
    own = [key for key in manager.agent_order if key[0] == str(sender)]
    key = own[0] if own else manager.default_key
    if key is None:
        error(dbus.exceptions.DBusException('No agent available',
                                            name='org.bluez.Error.AuthenticationFailed'))
        return
    address = str(device.props[DEVICE_IFACE]['Address'])  # noqa: F405
    adapter = str(device.props[DEVICE_IFACE]['Adapter']).rsplit('/', 1)[1]  # noqa: F405
    method = manager.pair_methods.get(address, 'RequestPinCode')
    if method == 'InProgress':
        error(dbus.exceptions.DBusException('Pairing in progress',
                                            name='org.bluez.Error.InProgress'))
        return
    if method == 'PassingKey':
        manager.pair_methods[address] = 'RequestPinCode'
        device.UpdateProperties(DEVICE_IFACE, {'Connected': dbus.Boolean(True)})  # noqa: F405

        def drop():
            device.UpdateProperties(DEVICE_IFACE,  # noqa: F405
                                    {'Connected': dbus.Boolean(False)})
            return False
        GLib.timeout_add(1000, drop)
        error(dbus.exceptions.DBusException('Already Paired',
                                            name='org.bluez.Error.AlreadyExists'))
        return

    def refused(e):
        name = e.get_dbus_name() if hasattr(e, 'get_dbus_name') else ''
        error(dbus.exceptions.DBusException(
            'Pairing refused: ' + str(name),
            name='org.bluez.Error.AuthenticationCanceled' if name == 'org.bluez.Error.Canceled'
            else 'org.bluez.Error.AuthenticationRejected'))

    _ask(key, method, adapter, address, lambda _value: reply(), refused)


def _with_agent_pairing(path):
    methods = mockobject.objects[path].methods[DEVICE_IFACE]  # noqa: F405
    methods['Pair'] = (PairFrom._dbus_in_signature, PairFrom._dbus_out_signature, '', PairFrom)
    return path


@dbus.service.method(TEST_IFACE, in_signature='ss', out_signature='')
def SetPairMethod(_self, address, method):
    '''What the agent is asked when the device pairs: "RequestPinCode" (a
    legacy PIN), "RequestPasskey" (the passkey a phone shows) or
    "RequestConfirmation:NNNNNN" (a number to confirm); with "InProgress",
    Pair answers that a pairing is already under way; "PassingKey": see
    above.'''
    _manager().pair_methods[str(address)] = str(method)


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='a(sss)')
def PinAnswers(_self):
    '''Each answer an agent gave: device address, what was asked, the answer.'''
    return _manager().pin_answers


@dbus.service.method(TEST_IFACE, in_signature='sssubb', out_signature='s')
def AddPhone(self, adapter, address, name, class_, paired, trusted):
    path = _with_agent_pairing(bluez5.AddDevice(self, adapter, address, name))
    device = mockobject.objects[path]
    device.props[DEVICE_IFACE]['Class'] = dbus.UInt32(class_, variant_level=1)  # noqa: F405
    device.props[DEVICE_IFACE]['Paired'] = dbus.Boolean(paired, variant_level=1)  # noqa: F405
    device.props[DEVICE_IFACE]['Trusted'] = dbus.Boolean(trusted, variant_level=1)  # noqa: F405
    # Known, not heard: BlueZ has an RSSI only for a device a discovery heard.
    device.props[DEVICE_IFACE].pop('RSSI', None)  # noqa: F405
    device.paired = bool(paired)
    return path


@dbus.service.method(TEST_IFACE, in_signature='sssu', out_signature='')
def ExpectDevice(_self, adapter, address, name, class_):
    _manager().expected.setdefault(adapter, []).append(('new', address, name, class_))


@dbus.service.method(TEST_IFACE, in_signature='ss', out_signature='')
def ExpectInReach(_self, adapter, address):
    _manager().expected.setdefault(adapter, []).append(('known', address, '', 0))


@dbus.service.method(TEST_IFACE, in_signature='ss', out_signature='')
def HeardAlready(_self, adapter, address):
    '''The known device was heard by a discovery another program runs: it
    has an RSSI, and says nothing new while ours runs.'''
    path = _device_path(adapter, address)
    mockobject.objects[path].props[DEVICE_IFACE]['RSSI'] = dbus.Int16(  # noqa: F405
        -60, variant_level=1)
    _manager().heard_elsewhere.add(path)


def _appear(adapter_name):
    main = mockobject.objects['/']
    for kind, address, name, class_ in _manager().expected.pop(adapter_name, []):
        if kind == 'new':
            path = _with_agent_pairing(bluez5.AddDevice(main, adapter_name, address, name))
            mockobject.objects[path].UpdateProperties(
                DEVICE_IFACE, {'Class': dbus.UInt32(class_, variant_level=1)})  # noqa: F405
        else:
            device = mockobject.objects[_device_path(adapter_name, address)]
            rssi = dbus.Int16(-42, variant_level=1)
            device.props[DEVICE_IFACE]['RSSI'] = rssi  # noqa: F405 (only known ones are updated)
            device.UpdateProperties(DEVICE_IFACE, {'RSSI': rssi})  # noqa: F405
    return False


def _start_discovery(adapter):
    bluez5.StartDiscovery(adapter)
    GLib.timeout_add(50, _appear, adapter.__dbus_object_path__.rsplit('/', 1)[1])


def _stop_discovery(adapter):
    '''As bluetoothd: the RSSIs our discovery heard are dropped; another
    program's discovery goes on, so those it heard stay.'''
    bluez5.StopDiscovery(adapter)
    prefix = adapter.__dbus_object_path__ + '/'
    for path, obj in mockobject.objects.items():
        if path.startswith(prefix) and path not in _manager().heard_elsewhere:
            obj.props.get(DEVICE_IFACE, {}).pop('RSSI', None)  # noqa: F405


@dbus.service.method(TEST_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    path = bluez5.AddAdapter(self, device_name, system_name)
    methods = mockobject.objects[path].methods[ADAPTER_IFACE]  # noqa: F405
    in_sig, out_sig, _code, wrapper = methods['StartDiscovery']
    methods['StartDiscovery'] = (in_sig, out_sig, _start_discovery, wrapper)
    in_sig, out_sig, _code, wrapper = methods['StopDiscovery']
    methods['StopDiscovery'] = (in_sig, out_sig, _stop_discovery, wrapper)
    return path


def load(mock, parameters):
    bluez5.load(mock, parameters)
    manager = _manager()
    manager.agents = {}
    manager.agent_order = []
    manager.default_key = None
    manager.expected = {}
    manager.pair_methods = {}
    manager.pin_answers = []
    manager.agent_errors = []
    manager.last_asked = None
    manager.heard_elsewhere = set()
    methods = manager.methods[AGENT_MANAGER_IFACE]  # noqa: F405
    for name, fn in (('RegisterAgent', RegisterAgentFrom), ('UnregisterAgent', UnregisterAgentFrom),
                     ('RequestDefaultAgent', RequestDefaultAgentFrom)):
        methods[name] = (fn._dbus_in_signature, fn._dbus_out_signature, '', fn)
