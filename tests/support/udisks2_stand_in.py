'''A python-dbusmock template that stands in for udisks2 on a private bus.

Parameters (JSON, with -p):
  objects:  {object path: {interface suffix: {property: value}}} present from the start; the
            interface suffix is the part after "org.freedesktop.UDisks2." (Block, Partition,
            Filesystem, PartitionTable). Device and PreferredDevice are given as strings and
            published as NUL-terminated byte strings, Symlinks and MountPoints as lists of them,
            Table as an object path and Partitions as a list of them, as udisks2 does.
  stages:   [{"delay": seconds, "objects": {...}}, ...]: interfaces added once Rescan was
            called (each stage its delay after the one before), the way udisks2 learns of the
            partitions after the kernel read the table again.
  failMount: object paths whose Filesystem.Mount fails with udisks2's Failed error.
  record:   a file that gets one line per call: "rescan", or "mount <path> uid=<uid of the
            caller> pid=<its process> options=<option names>".

The stand-in's own method org.zantrel.Test.Rescan is on /org/freedesktop/UDisks2.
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


def mount_method():
    '''Filesystem.Mount, made here so that the template loader does not take it for a
    method of the main object.'''

    @dbus.service.method(FILESYSTEM, in_signature='a{sv}', out_signature='s',
                         sender_keyword='sender')
    def Mount(self, options, sender=None):
        manager = self.stand_in_manager
        uid = manager.connection.get_unix_user(sender)
        pid = dbus.Interface(manager.connection.get_object('org.freedesktop.DBus',
                                                           '/org/freedesktop/DBus'),
                             'org.freedesktop.DBus').GetConnectionUnixProcessID(sender)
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
            mock.AddObject(path, PREFIX + 'Block', {}, [])
        obj = mockobject.objects[path]
        for suffix, properties in interfaces.items():
            interface = PREFIX + suffix
            obj.props.setdefault(interface, {})
            if interface == FILESYSTEM:
                properties = {'MountPoints': [], **properties}
                obj.stand_in_manager = mock
                obj.methods.setdefault(FILESYSTEM, {})['Mount'] = ('a{sv}', 's', '',
                                                                   mock.stand_in_mount)
            obj.AddProperties(interface, {k: published(k, v) for k, v in properties.items()})


def load(mock, parameters):
    mock.stand_in_record = parameters['record']
    mock.stand_in_fail = set(parameters.get('failMount', []))
    mock.stand_in_stages = parameters.get('stages', [])
    mock.stand_in_mount = mount_method()
    add_objects(mock, parameters.get('objects', {}))


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def Rescan(self):
    record(self, 'rescan')
    delay = 0.0
    for stage in self.stand_in_stages:
        delay += stage['delay']
        GLib.timeout_add(int(delay * 1000), lambda objects=stage['objects']:
                         add_objects(self, objects) or False)
