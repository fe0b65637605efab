// Mach and IOKit, as far as the utility uses them: the master port, service matching and
// iteration, user-client connections and the three method-call forms.
#pragma once

#include <cstdint>

#include "CoreFoundation.h"
#include "return_codes.h"

typedef std::uint32_t mach_port_t;
typedef mach_port_t task_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_connect_t;
typedef io_object_t io_registry_entry_t;
typedef char io_name_t[128];

// The bootstrap port of this task; the master port is obtained from it.
extern mach_port_t bootstrap_port;
// This task's own port, the owner of every connection it opens.
extern mach_port_t mach_task_self_;

// The IOKit master port, through which services are looked up.
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort);
// A new matching dictionary for the services of one class, or null.
CFMutableDictionaryRef IOServiceMatching(const char* name);
// An iterator over the services matching the dictionary; always consumes the dictionary.
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                           io_iterator_t* existing);
// The next object of an iterator, retained for the caller, or 0 at the end (also for 0).
io_object_t IOIteratorNext(io_iterator_t iterator);
// The class name of an object.
kern_return_t IOObjectGetClass(io_object_t object, io_name_t className);
// The name of a registry entry (for a bridge service: the name its driver gives the drive).
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name);
// Opens a user-client connection of the given type to a service.
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, std::uint32_t type,
                            io_connect_t* connect);
// Closes a user-client connection.
kern_return_t IOServiceClose(io_connect_t connect);
// Drops one reference to an object; an unknown object is an error, never a crash.
kern_return_t IOObjectRelease(io_object_t object);

// Method calls on an open connection. The last argument holds the output capacity on entry
// (scalars or bytes) and the amount delivered on return.
kern_return_t io_connect_method_scalarI_scalarO(mach_port_t connection, int selector,
                                                const int* input, std::uint32_t inputCount,
                                                int* output, std::uint32_t* outputCount);
kern_return_t io_connect_method_scalarI_structureO(mach_port_t connection, int selector,
                                                   const int* input, std::uint32_t inputCount,
                                                   char* output, std::uint32_t* outputSize);
kern_return_t io_connect_method_structureI_structureO(mach_port_t connection, int selector,
                                                      const char* input, std::uint32_t inputSize,
                                                      char* output, std::uint32_t* outputSize);
