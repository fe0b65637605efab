/* The libc calls the emulated disks stand in for, loaded with LD_PRELOAD. A call about an
   emulated disk's made-up path, or a descriptor opened on one, goes to the emulation
   (preload.cpp); everything else goes on to the next definition (libc) unchanged.

     call                                        emulated
     ------------------------------------------  --------------------------------------------
     open, open64, openat, openat64 and their    the disk's path (absolute)
     _2 forms (fortified callers)
     close                                       forgets an emulated descriptor
     flock                                       an emulated descriptor: the disk's lock
     ioctl                                       SG_IO, BLKRRPART, size and geometry queries
     fstat, fstat64, __fxstat, __fxstat64        an emulated descriptor: a block device
     stat, stat64, lstat, lstat64, fstatat,      the disk's path
     fstatat64, __xstat, __xstat64, __lxstat,
     __lxstat64, statx
     access                                      the disk's path */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "emulator/preload_api.h"

#define EXPORT __attribute__((visibility("default")))

/* Tells a program that finds this symbol (dlsym) that the emulation is loaded into it: the
   helper's system call filter then also allows the calls the emulation's state files need. */
EXPORT const int zt_emulated_disks_loaded = 1;

/* The state file of each emulated disk, by index (null past the last): a program confined to
   its disks (the helper, helper/test_emulation.h) is also given their folders. */
EXPORT const char* zt_emulated_disk_state_file(int index) {
    return zt_emu_state_file(index);
}

/* The next definition of a call, looked up once. */
#define NEXT(type, name)     \
    static type next_##name; \
    if (!next_##name)        \
        next_##name = (type)dlsym(RTLD_NEXT, #name);

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open2_fn)(const char*, int);
typedef int (*openat2_fn)(int, const char*, int);
typedef int (*close_fn)(int);
typedef int (*flock_fn)(int, int);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*fstat_fn)(int, struct stat*);
typedef int (*stat_fn)(const char*, struct stat*);
typedef int (*fstatat_fn)(int, const char*, struct stat*, int);
typedef int (*statx_fn)(int, const char*, int, unsigned int, struct statx*);
typedef int (*access_fn)(const char*, int);

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);
int __fxstat(int version, int fd, struct stat* st);
int __fxstat64(int version, int fd, struct stat* st);
int __xstat(int version, const char* path, struct stat* st);
int __xstat64(int version, const char* path, struct stat* st);
int __lxstat(int version, const char* path, struct stat* st);
int __lxstat64(int version, const char* path, struct stat* st);

static mode_t mode_of(int flags, va_list args) {
    return __OPEN_NEEDS_MODE(flags) ? va_arg(args, mode_t) : 0;
}

static int is_empty(const char* path) {
    return path && !path[0];
}

static int disk_at(int dirfd, const char* path) {
    (void)dirfd;
    return path && path[0] == '/' ? zt_emu_disk_index(path) : -1;
}

EXPORT int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    int disk = disk_at(AT_FDCWD, path);
    if (disk >= 0)
        return zt_emu_open(disk, flags);
    NEXT(open_fn, open)
    return next_open(path, flags, mode);
}

EXPORT int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    int disk = disk_at(AT_FDCWD, path);
    if (disk >= 0)
        return zt_emu_open(disk, flags);
    NEXT(open_fn, open64)
    return next_open64(path, flags, mode);
}

EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    int disk = disk_at(dirfd, path);
    if (disk >= 0)
        return zt_emu_open(disk, flags);
    NEXT(openat_fn, openat)
    return next_openat(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    int disk = disk_at(dirfd, path);
    if (disk >= 0)
        return zt_emu_open(disk, flags);
    NEXT(openat_fn, openat64)
    return next_openat64(dirfd, path, flags, mode);
}

EXPORT int __open_2(const char* path, int flags) {
    int disk = disk_at(AT_FDCWD, path);
    if (disk >= 0)
        return zt_emu_open(disk, flags);
    NEXT(open2_fn, __open_2)
    return next___open_2(path, flags);
}

EXPORT int __open64_2(const char* path, int flags) {
    int disk = disk_at(AT_FDCWD, path);
    if (disk >= 0)
        return zt_emu_open(disk, flags);
    NEXT(open2_fn, __open64_2)
    return next___open64_2(path, flags);
}

EXPORT int __openat_2(int dirfd, const char* path, int flags) {
    int disk = disk_at(dirfd, path);
    if (disk >= 0)
        return zt_emu_open(disk, flags);
    NEXT(openat2_fn, __openat_2)
    return next___openat_2(dirfd, path, flags);
}

EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
    int disk = disk_at(dirfd, path);
    if (disk >= 0)
        return zt_emu_open(disk, flags);
    NEXT(openat2_fn, __openat64_2)
    return next___openat64_2(dirfd, path, flags);
}

EXPORT int close(int fd) {
    zt_emu_forget(fd);
    NEXT(close_fn, close)
    return next_close(fd);
}

EXPORT int flock(int fd, int operation) {
    if (zt_emu_fd_disk(fd) >= 0)
        return zt_emu_flock(fd, operation);
    NEXT(flock_fn, flock)
    return next_flock(fd, operation);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (zt_emu_fd_disk(fd) >= 0)
        return zt_emu_ioctl(fd, request, arg);
    NEXT(ioctl_fn, ioctl)
    return next_ioctl(fd, request, arg);
}

EXPORT int fstat(int fd, struct stat* st) {
    int disk = zt_emu_fd_disk(fd);
    if (disk >= 0)
        return zt_emu_stat(disk, st);
    NEXT(fstat_fn, fstat)
    return next_fstat(fd, st);
}

EXPORT int fstat64(int fd, struct stat64* st) {
    return fstat(fd, (struct stat*)st);
}

EXPORT int __fxstat(int version, int fd, struct stat* st) {
    (void)version;
    return fstat(fd, st);
}

EXPORT int __fxstat64(int version, int fd, struct stat* st) {
    (void)version;
    return fstat(fd, st);
}

EXPORT int stat(const char* path, struct stat* st) {
    int disk = disk_at(AT_FDCWD, path);
    if (disk >= 0)
        return zt_emu_stat(disk, st);
    NEXT(stat_fn, stat)
    return next_stat(path, st);
}

EXPORT int stat64(const char* path, struct stat64* st) {
    return stat(path, (struct stat*)st);
}

EXPORT int lstat(const char* path, struct stat* st) {
    int disk = disk_at(AT_FDCWD, path);
    if (disk >= 0)
        return zt_emu_stat(disk, st);
    NEXT(stat_fn, lstat)
    return next_lstat(path, st);
}

EXPORT int lstat64(const char* path, struct stat64* st) {
    return lstat(path, (struct stat*)st);
}

EXPORT int __xstat(int version, const char* path, struct stat* st) {
    (void)version;
    return stat(path, st);
}

EXPORT int __xstat64(int version, const char* path, struct stat* st) {
    (void)version;
    return stat(path, st);
}

EXPORT int __lxstat(int version, const char* path, struct stat* st) {
    (void)version;
    return lstat(path, st);
}

EXPORT int __lxstat64(int version, const char* path, struct stat* st) {
    (void)version;
    return lstat(path, st);
}

EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    int disk = disk_at(dirfd, path);
    if (disk < 0 && is_empty(path) && (flags & AT_EMPTY_PATH))
        disk = zt_emu_fd_disk(dirfd);
    if (disk >= 0)
        return zt_emu_stat(disk, st);
    NEXT(fstatat_fn, fstatat)
    return next_fstatat(dirfd, path, st, flags);
}

EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    return fstatat(dirfd, path, (struct stat*)st, flags);
}

EXPORT int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* stx) {
    int disk = disk_at(dirfd, path);
    if (disk < 0 && is_empty(path) && (flags & AT_EMPTY_PATH))
        disk = zt_emu_fd_disk(dirfd);
    if (disk >= 0)
        return zt_emu_statx(disk, mask, stx);
    NEXT(statx_fn, statx)
    return next_statx(dirfd, path, flags, mask, stx);
}

EXPORT int access(const char* path, int mode) {
    int disk = disk_at(AT_FDCWD, path);
    if (disk >= 0)
        return zt_emu_access(disk, mode);
    NEXT(access_fn, access)
    return next_access(path, mode);
}
