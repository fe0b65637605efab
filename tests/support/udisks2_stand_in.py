'''A python-dbusmock template that stands in for udisks2 on a private bus.

Parameters (JSON, with -p):
  objects:  {object path: {interface suffix: {property: value}}} present from the start; the
            interface suffix is the part after "org.freedesktop.UDisks2." (Block, Partition,
            Filesystem, PartitionTable). Device and PreferredDevice are given as strings and
            published as NUL-terminated byte strings, Symlinks and MountPoints as lists of them,
            Table as an object path and Partitions as a list of them, as udisks2 does.
  stages:   [{"delay": seconds, "objects": {...}}, ...]: interfaces and properties added (or
            changed, when the object already has them) once a rescan was asked for (each stage
            its delay after the one before), the way udisks2 learns of the partitions from udev
            some time after the kernel read the table again. A real udisks2 publishes the
            disk's PartitionTable, listing only the partitions it knows, before the partitions
            themselves: a stage can do the same.
  failMount: object paths whose Filesystem.Mount fails with udisks2's Failed error.
  failRescan: object paths whose Block.Rescan fails with udisks2's Failed error.
  record:   a file that gets one line per call: "rescan" (the test's own), "rescan <path>
            uid=<uid of the caller> pid=<its process>" (Block.Rescan), or "mount <path>
            uid=<uid of the caller> pid=<its process> options=<option names>".

A rescan is asked for by the stand-in's own method org.zantrel.Test.Rescan on
/org/freedesktop/UDisks2 (a test's stand-in for the kernel's new partitions), or by udisks2's
Block.Rescan on a block object; the stages run once, from the first.
'''

import dbus
import dbus.service
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.zantrel.Test'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

PREFIX = 'org.freedesktop.UDisks2.'
FILESYSTEM = PREFIX + 'Filesystem'
BLOCK = PREFIX + 'Block'


def byte_string(text):
    return dbus.Array([dbus.Byte(b) for b in text.encode('utf-8') + b'\0'], signature='y')


def published(name, value):
    if name in ('Device', 'PreferredDevice'):
        return byte_string(value)
    if name in ('Symlinks', 'MountPoints'):
        return dbus.Array([byte_string(v) for v in value], signature='ay')
    if name == 'Table':
        return dbus.ObjectPath(value)
    if name == 'Partitions':
        return dbus.Array([dbus.ObjectPath(v) for v in value], signature='o')
    return value


def record(mock, line):
    with open(mock.stand_in_record, 'a', encoding='utf-8') as log:
        log.write(line + '\n')


def caller_of(manager, sender):
    '''The uid and process of a method call's sender.'''
    uid = manager.connection.get_unix_user(sender)
    pid = dbus.Interface(manager.connection.get_object('org.freedesktop.DBus',
                                                       '/org/freedesktop/DBus'),
                         'org.freedesktop.DBus').GetConnectionUnixProcessID(sender)
    return uid, pid


def start_stages(mock):
    '''The stages of what udisks2 learns after a rescan, once.'''
    if mock.stand_in_stages_started:
        return
    mock.stand_in_stages_started = True
    delay = 0.0
    for stage in mock.stand_in_stages:
        delay += stage['delay']
        GLib.timeout_add(int(delay * 1000), lambda objects=stage['objects']:
                         add_objects(mock, objects) or False)


def rescan_method():
    '''Block.Rescan, made here for the same reason as Filesystem.Mount.'''

    @dbus.service.method(BLOCK, in_signature='a{sv}', out_signature='', sender_keyword='sender')
    def Rescan(self, options, sender=None):
        manager = self.stand_in_manager
        uid, pid = caller_of(manager, sender)
        record(manager, f'rescan {self.path} uid={uid} pid={pid}')
        if self.path in manager.stand_in_fail_rescan:
            raise dbus.exceptions.DBusException('Error rescanning: device busy',
                                                name='org.freedesktop.UDisks2.Error.Failed')
        start_stages(manager)

    return Rescan


def mount_method():
    '''Filesystem.Mount, made here so that the template loader does not take it for a
    method of the main object.'''

    @dbus.service.method(FILESYSTEM, in_signature='a{sv}', out_signature='s',
                         sender_keyword='sender')
    def Mount(self, options, sender=None):
        manager = self.stand_in_manager
        uid, pid = caller_of(manager, sender)
        record(manager, f'mount {self.path} uid={uid} pid={pid} '
                        f'options={",".join(sorted(options))}')
        if self.path in manager.stand_in_fail:
            raise dbus.exceptions.DBusException('Error mounting: wrong fs type',
                                                name='org.freedesktop.UDisks2.Error.Failed')
        mount_point = '/media/stand-in/' + self.path.rsplit('/', 1)[-1]
        self.props[FILESYSTEM]['MountPoints'] = published('MountPoints', [mount_point])
        return mount_point

    return Mount


def add_objects(mock, objects):
    import dbusmock.mockobject as mockobject
    for path, interfaces in objects.items():
        if path not in mockobject.objects:
            mock.AddObject(path, BLOCK, {}, [])
            obj = mockobject.objects[path]
            obj.stand_in_manager = mock
            obj.methods.setdefault(BLOCK, {})['Rescan'] = ('a{sv}', '', '', mock.stand_in_rescan)
        obj = mockobject.objects[path]
        for suffix, properties in interfaces.items():
            interface = PREFIX + suffix
            known = obj.props.setdefault(interface, {})
            if interface == FILESYSTEM:
                if 'MountPoints' not in known:
                    properties = {'MountPoints': [], **properties}
                obj.methods.setdefault(FILESYSTEM, {})['Mount'] = ('a{sv}', 's', '',
                                                                   mock.stand_in_mount)
            new = {k: published(k, v) for k, v in properties.items() if k not in known}
            changed = {k: published(k, v) for k, v in properties.items() if k in known}
            obj.AddProperties(interface, new)
            if changed:
                obj.UpdateProperties(interface, changed)


def load(mock, parameters):
    mock.stand_in_record = parameters['record']
    mock.stand_in_fail = set(parameters.get('failMount', []))
    mock.stand_in_fail_rescan = set(parameters.get('failRescan', []))
    mock.stand_in_stages = parameters.get('stages', [])
    mock.stand_in_stages_started = False
    mock.stand_in_mount = mount_method()
    mock.stand_in_rescan = rescan_method()
    add_objects(mock, parameters.get('objects', {}))


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def Rescan(self):
    record(self, 'rescan')
    start_stages(self)
