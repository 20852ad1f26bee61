// What korrin's programs see as their file system and module search path.
//
// Without a drive the host's file system is mounted at "/" and sys.path starts with the
// script's directory (as given on the command line, "" for the working directory or -c),
// as python3 does, and os's current directory is the process's. With a drive image, the image is the whole file system and sys.path is
// the board's: "", "/" and "/lib".
#include <cstring>
#include <unistd.h>

#include "extmod/vfs.h"
#include "ports/host/host_files.h"
#include "ports/host/vfs_host.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"

const char *host_files_start(const char *drive, const char *script) {
    ko_obj_t path = ko_obj_new_list(0, nullptr);
    if (drive != nullptr) {
        const char *err = host_drive_mount(drive);
        if (err != nullptr) {
            return err;
        }
        ko_obj_list_append(path, KO_OBJ_NEW_QSTR(KO_QSTR_));
        ko_obj_list_append(path, ko_obj_new_str_from_cstr("/"));
        ko_obj_list_append(path, ko_obj_new_str_from_cstr("/lib"));
    } else {
        host_vfs_mount_root();
        // os paths start from the process's directory, where the host volume resolves
        // relative paths too.
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) != nullptr && cwd[0] == '/') {
            KO_STATE_VM(cwd) = ko_obj_new_str_from_cstr(cwd);
        }
        const char *slash = script != nullptr ? strrchr(script, '/') : nullptr;
        if (slash == nullptr) {
            ko_obj_list_append(path, KO_OBJ_NEW_QSTR(KO_QSTR_));
        } else {
            ko_obj_list_append(path, ko_obj_new_str(script, slash == script ? 1 : (size_t)(slash - script)));
        }
    }
    KO_STATE_VM(sys_mutable)[0] = path;
    return nullptr;
}

void host_files_stop(void) {
    KO_STATE_VM(vfs_mount_table) = nullptr;
    KO_STATE_VM(vfs_cur) = nullptr;
}

void host_exec_kor_main(ko_reader_t *reader) {
    ko_module_context_t *context = m_new0(ko_module_context_t, 1);
    context->module.base.type = &ko_type_module;
    context->module.globals = &KO_STATE_VM(dict_main);
    ko_exec_kor_module(reader, context);
}
