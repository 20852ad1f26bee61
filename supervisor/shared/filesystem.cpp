// The internal drive (see supervisor/filesystem.h).
//
// _internal_vfs and _mount_entry are static: the drive outlives every interpreter instance,
// and the collector never sees them (they hold no heap pointers). The flush timer is two
// words the tick counts in its interrupt context; the flush itself runs on the main thread.
#include "supervisor/filesystem.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/state.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/random/__init__.h"
#include "supervisor/flash.h"
#include "supervisor/tick.h"

#define FLUSH_INTERVAL_MS (1000)

static fs_user_mount_t _internal_vfs;
static ko_vfs_mount_t _mount_entry;

volatile bool filesystem_dirty;
volatile uint32_t filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
volatile bool filesystem_flush_requested;

// ---------------------------------------------------------------------------
// First start.

static const char placeholder_text[] = "SD cards mounted at /sd will hide this file from Python.\n";
static const char code_py_text[] = "print(\"Hello World!\")\n";

static FRESULT make_file(FATFS *fs, const char *path, const char *text, uint32_t len) {
    FIL f;
    FRESULT res = f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return res;
    }
    uint32_t written = 0;
    if (len > 0) {
        res = f_write(&f, text, len, &written);
    }
    FRESULT closed = f_close(&f);
    return res != FR_OK ? res : closed != FR_OK ? closed : written == len ? FR_OK : FR_DENIED;
}

// A new file system with the label and the files of a fresh drive. False on a failure that
// leaves the drive unusable.
static bool fill_new_drive(fs_user_mount_t *vfs) {
    FATFS *fs = &vfs->fatfs;
    uint8_t work[FAT_SECTOR_SIZE];
    if (f_mkfs(fs, FM_ANY, 0, work, sizeof(work)) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    if (f_mount(fs) != FR_OK || f_setlabel(fs, "FERNWICK") != FR_OK) {
        return false;
    }
    // Entries that keep desktop systems from filling the drive with their indexes and trash.
    if (f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    make_file(fs, "/.fseventsd/no_log", "", 0);
    make_file(fs, "/.metadata_never_index", "", 0);
    make_file(fs, "/.Trashes", "", 0);
    make_file(fs, "/.Trash-1000", "", 0);
    f_mkdir(fs, "/sd");
    make_file(fs, "/sd/placeholder.txt", placeholder_text, sizeof(placeholder_text) - 1);
    make_file(fs, "/settings.toml", "", 0);
    make_file(fs, "/code.py", code_py_text, sizeof(code_py_text) - 1);
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

// The volume becomes a file system on the flash only once it is complete: its boot sector is
// held back until the first files are made (see supervisor_flash_hold_boot_sector), so a power
// cut meanwhile has the next start make the drive again rather than find one without its
// label, code.py or lib.
static bool format_drive(fs_user_mount_t *vfs) {
    uint8_t boot_sector[FILESYSTEM_BLOCK_SIZE];
    if (!supervisor_flash_hold_boot_sector(boot_sector)) {
        return false;
    }
    bool made = fill_new_drive(vfs);
    return supervisor_flash_release_boot_sector(made) && made;
}

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_internal_vfs;
    supervisor_flash_init_vfs(vfs);
    _mount_entry.len = 0;
    FRESULT res = f_mount(&vfs->fatfs);
    bool format;
    if (res == FR_NO_FILESYSTEM) {
        format = create_allowed || force_create;
        if (!format) {
            return false;
        }
    } else if (res == FR_OK) {
        format = force_create;
    } else if (force_create) {
        format = true;
    } else {
        return false;
    }
    if (format && !format_drive(vfs)) {
        return false;
    }
    _mount_entry.str = "/";
    _mount_entry.len = 1;
    _mount_entry.obj = KO_OBJ_FROM_PTR(vfs);
    _mount_entry.next = nullptr;
    KO_STATE_VM(vfs_mount_table) = &_mount_entry;
    KO_STATE_VM(vfs_cur) = &_mount_entry;
    return true;
}

// ---------------------------------------------------------------------------
// When writes reach the flash.

void filesystem_mark_dirty(void) {
    if (!__atomic_exchange_n(&filesystem_dirty, true, __ATOMIC_SEQ_CST)) {
        supervisor_enable_tick();
    }
}

void filesystem_tick(void) {
    uint32_t left = filesystem_flush_interval_ms;
    if (left <= 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
    } else {
        filesystem_flush_interval_ms = left - 1;
    }
}

void filesystem_background(void) {
    if (!filesystem_flush_requested) {
        return;
    }
    filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
    supervisor_flash_flush();
    filesystem_flush_requested = false;
}

void filesystem_flush(void) {
    filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

// ---------------------------------------------------------------------------
// The drive and its mount.

bool filesystem_present(void) {
    return _mount_entry.len > 0;
}

fs_user_mount_t *filesystem_fernwick(void) {
    return filesystem_present() ? &_internal_vfs : nullptr;
}

ko_vfs_mount_t *filesystem_mount_entry(void) {
    return &_mount_entry;
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    ko_vfs_mount_t *entry = ko_vfs_lookup_path(path, path_under_mount);
    if (entry == VFS_ROOT_DIR) {
        return nullptr;
    }
    if (entry == VFS_NO_MOUNT) {
        *path_under_mount = path;
        return filesystem_fernwick();
    }
    if (ko_obj_get_type(entry->obj) != &ko_type_vfs_fat) {
        return nullptr;
    }
    return (fs_user_mount_t *)KO_OBJ_TO_PTR(entry->obj);
}

// ---------------------------------------------------------------------------
// Write protection.

static void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= (uint16_t)~flag;
    }
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, BDEV_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, BDEV_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_protection) {
    set_flag(vfs, BDEV_IGNORE_WRITE_PROTECTION, ignore_protection);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_internal_vfs, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_internal_vfs, concurrent_write_protection);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    return ko_vfs_blockdev_python_may_write(vfs->blockdev.flags);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    return ko_vfs_blockdev_usb_may_write(vfs->blockdev.flags);
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    set_flag(vfs, BDEV_LOCKED, false);
}

// ---------------------------------------------------------------------------
// The FAT library's serial-number hook (its time stamp is the disk layer's fixed one).

uint32_t make_volid(void) {
    uint8_t b[4];
    if (!common_hal_os_urandom(b, sizeof(b))) {
        uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
        common_hal_mcu_processor_get_uid(uid);
        memcpy(b, uid, sizeof(b));
    }
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}
