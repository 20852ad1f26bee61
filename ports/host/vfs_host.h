// The host programs' file systems: the host directory tree as a volume, and FAT image files
// as block devices (ports/host/vfs_host.cpp, ports/host/host_drive.cpp).
#pragma once

// Mounts the host's file system at "/" and makes it the current mount. Allocates.
void host_vfs_mount_root(void);
// Mounts the FAT volume in the image file at `path` (a whole disk with a partition table, or
// a bare volume) at "/" and makes it the current mount; a read-only file gives a volume
// Python cannot write. Returns null, or a message saying why it failed. Allocates.
const char *host_drive_mount(const char *path);
