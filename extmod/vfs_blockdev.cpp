// The block-device adapter: Python devices (readblocks/writeblocks/ioctl, or the older
// sync/count pair) and native ones behind one interface for the volumes.
//
// Python transfers get a bytearray over the volume's own buffer (no copy); their result
// None or True means success, False an I/O error, an integer <= 0 is passed on, a positive
// one becomes an invalid-argument error.
#include "extmod/vfs.h"

#include "py/exception.h"
#include "py/objarray.h"
#include "py/runtime.h"

// An optional method: absent, or set to None, leaves the frame empty.
static void load_optional(ko_obj_t device, qstr name, ko_obj_t *frame) {
    // A missing method leaves the frame empty instead of raising; readblocks and count are loaded
    // with ko_load_method because a device cannot do without them.
    ko_load_method_maybe(device, name, frame);
    // A device with writeblocks = None therefore ends up with an empty frame, which
    // ko_vfs_blockdev_write reports as a read-only file system.
    if (frame[0] == ko_const_none) {
        frame[0] = KO_OBJ_NULL;
        frame[1] = KO_OBJ_NULL;
    }
}

// Flags are only added to here, so the caller must set their starting value, and block_size,
// beforehand.
void ko_vfs_blockdev_init(ko_vfs_blockdev_t *self, ko_obj_t device) {
    const ko_vfs_native_blockdev_p_t *native =
        (const ko_vfs_native_blockdev_p_t *)ko_proto_get(KO_QSTR_readblocks, device);
    if (native != nullptr) {
        ko_vfs_blockdev_init_native(self, device, native->read, native->write, native->ioctl);
        return;
    }
    ko_load_method(device, KO_QSTR_readblocks, self->readblocks);
    load_optional(device, KO_QSTR_writeblocks, self->writeblocks);
    load_optional(device, KO_QSTR_ioctl, self->u.ioctl);
    // The older sync/count pair is looked up only when there is no ioctl; sync may be missing,
    // count may not.
    if (self->u.ioctl[0] != KO_OBJ_NULL) {
        self->flags |= BDEV_HAVE_IOCTL;
    } else {
        load_optional(device, KO_QSTR_sync, self->u.old.sync);
        ko_load_method(device, KO_QSTR_count, self->u.old.count);
    }
}

// Reuses the Python call frames as plain storage. The transfer frames hold the object in slot 1
// and the function in slot 2, while ioctl holds the function in slot 2 and the object in slot 3.
void ko_vfs_blockdev_init_native(ko_vfs_blockdev_t *self, ko_obj_t obj, ko_vfs_native_rw_t read,
                                 ko_vfs_native_rw_t write, ko_vfs_native_ioctl_t ioctl) {
    self->flags |= BDEV_NATIVE | BDEV_HAVE_IOCTL;
    self->readblocks[1] = obj;
    self->readblocks[2] = (ko_obj_t)(void *)read;
    // Slot 0 is the writability mark for both kinds of device, so it stays null when there is no
    // write function.
    self->writeblocks[0] = write != nullptr ? obj : KO_OBJ_NULL;
    self->writeblocks[1] = obj;
    self->writeblocks[2] = (ko_obj_t)(void *)write;
    self->u.ioctl[2] = (ko_obj_t)(void *)ioctl;
    self->u.ioctl[3] = obj;
}

static int result_of(ko_obj_t ret) {
    if (ret == ko_const_none || ret == ko_const_true) {
        return 0;
    }
    // False is handled before the integer conversion so that it cannot be taken for 0, which means
    // success.
    if (ret == ko_const_false) {
        return -KO_EIO;
    }
    ko_int_t v;
    if (ko_obj_get_int_maybe(ret, &v)) {
        // For example -30 is returned as -30, while 5 becomes -KO_EINVAL.
        return v <= 0 ? (int)v : -KO_EINVAL;
    }
    return -KO_EINVAL;
}

// Slots 0 and 1 of the frame hold the loaded method, slots 2 and 3 its arguments. Two blocks of
// 512 bytes give the device a 1024-byte bytearray over buf.
static int python_transfer(ko_obj_t *frame, size_t block_size, uint32_t block, uint32_t count, uint8_t *buf) {
    frame[2] = ko_obj_new_int_from_uint(block);
    frame[3] = ko_obj_new_bytearray_by_ref(count * block_size, buf);
    ko_obj_t ret = ko_call_method_n_kw(2, 0, frame);
    // The frame lives as long as the volume, so the arguments are dropped to keep it from holding
    // on to the bytearray.
    frame[2] = KO_OBJ_NULL;
    frame[3] = KO_OBJ_NULL;
    return result_of(ret);
}

int ko_vfs_blockdev_read(ko_vfs_blockdev_t *self, uint32_t block, uint32_t count, uint8_t *buf) {
    if (self->flags & BDEV_NATIVE) {
        ko_vfs_native_rw_t f = (ko_vfs_native_rw_t)(void *)self->readblocks[2];
        // A native result goes back unchanged, without passing through result_of.
        return f(self->readblocks[1], buf, block, count);
    }
    return python_transfer(self->readblocks, self->block_size, block, count, buf);
}

int ko_vfs_blockdev_write(ko_vfs_blockdev_t *self, uint32_t block, uint32_t count, const uint8_t *buf) {
    if (self->writeblocks[0] == KO_OBJ_NULL) {
        return -KO_EROFS;
    }
    if (self->flags & BDEV_NATIVE) {
        ko_vfs_native_rw_t f = (ko_vfs_native_rw_t)(void *)self->writeblocks[2];
        return f(self->writeblocks[1], (uint8_t *)buf, block, count);
    }
    return python_transfer(self->writeblocks, self->block_size, block, count, (uint8_t *)buf);
}

// None stands for "no answer": a native device gives it when its function is null or returns
// false, an older device for commands it does not know.
ko_obj_t ko_vfs_blockdev_ioctl(ko_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg) {
    if (self->flags & BDEV_HAVE_IOCTL) {
        if (self->flags & BDEV_NATIVE) {
            ko_vfs_native_ioctl_t f = (ko_vfs_native_ioctl_t)(void *)self->u.ioctl[2];
            ko_int_t out = 0;
            if (f != nullptr && f(self->u.ioctl[3], cmd, arg, &out)) {
                return ko_obj_new_int(out);
            }
            return ko_const_none;
        }
        self->u.ioctl[2] = KO_OBJ_NEW_SMALL_INT(cmd);
        self->u.ioctl[3] = ko_obj_new_int_from_uint(arg);
        ko_obj_t ret = ko_call_method_n_kw(2, 0, self->u.ioctl);
        self->u.ioctl[2] = KO_OBJ_NULL;
        self->u.ioctl[3] = KO_OBJ_NULL;
        return ret;
    }
    // The result of sync is ignored and None is returned, whether or not the device has the
    // method.
    if (cmd == KO_BLOCKDEV_IOCTL_SYNC && self->u.old.sync[0] != KO_OBJ_NULL) {
        ko_call_method_n_kw(0, 0, self->u.old.sync);
    } else if (cmd == KO_BLOCKDEV_IOCTL_BLOCK_COUNT) {
        return ko_call_method_n_kw(0, 0, self->u.old.count);
    }
    return ko_const_none;
}
