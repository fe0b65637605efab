/* What the C interposition layer (preload_shim.c) asks of the emulation (preload.cpp). Every
   function sets errno and returns -1 on failure, as the libc call it stands in for. */
#pragma once

#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

struct statx;

/* The index of the emulated disk at this absolute path, or -1 when it is not one. */
int zt_emu_disk_index(const char* path);
/* Opens emulated disk index with open()'s flags: a real file descriptor, or -1. */
int zt_emu_open(int index, int flags);
/* The emulated disk behind fd, or -1 when fd is not an emulated disk. */
int zt_emu_fd_disk(int fd);
/* flock() on an emulated disk's descriptor: the disk's block-device lock. */
int zt_emu_flock(int fd, int operation);
/* fd is being closed. */
void zt_emu_forget(int fd);
/* An ioctl on an emulated disk's descriptor. */
int zt_emu_ioctl(int fd, unsigned long request, void* arg);
/* The status of emulated disk index: a block device node. */
int zt_emu_stat(int index, struct stat* st);
int zt_emu_statx(int index, unsigned int mask, struct statx* stx);
/* The state file of emulated disk index, or null past the last disk. */
const char* zt_emu_state_file(int index);
/* access() on emulated disk index. */
int zt_emu_access(int index, int mode);

#ifdef __cplusplus
}
#endif
