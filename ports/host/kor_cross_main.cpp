// kor-cross: compiles a Python source file to a precompiled .kor module.
//
//     kor-cross FILE.py [-o OUT.kor]
//
// Without -o the output is FILE.kor next to the source. Exit status 0 on success, 1 when the
// file cannot be read, compiled or written (the error is printed), 2 for bad arguments.
#include <cstdio>
#include <cstring>

#include "ports/host/host_compile.h"
#include "ports/host/host_heap.h"
#include "py/exception.h"
#include "py/nlr.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

static void stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stderr);
}

static int usage(void) {
    fprintf(stderr, "usage: kor-cross FILE.py [-o OUT.kor]\n");
    return 2;
}

// The default output path: the source path with ".py" replaced by (or ".kor" added to) it.
static void default_output(const char *input, char *out, size_t out_size) {
    size_t len = strlen(input);
    if (len >= 3 && strcmp(input + len - 3, ".py") == 0) {
        len -= 3;
    }
    snprintf(out, out_size, "%.*s.kor", (int)len, input);
}

int main(int argc, char **argv) {
    const char *input = nullptr;
    const char *output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0) {
            if (i + 1 >= argc || output != nullptr) {
                return usage();
            }
            output = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            fprintf(stderr, "kor-cross: unknown option '%s'\n", argv[i]);
            return usage();
        } else if (input == nullptr) {
            input = argv[i];
        } else {
            return usage();
        }
    }
    if (input == nullptr) {
        return usage();
    }
    if (host_is_kor_path(input)) {
        fprintf(stderr, "kor-cross: '%s' is already a precompiled file\n", input);
        return 1;
    }
    if (!host_check_readable("kor-cross", input)) {
        return 1;
    }
    static char out_path[4096];
    if (output == nullptr) {
        default_output(input, out_path, sizeof(out_path));
    } else {
        snprintf(out_path, sizeof(out_path), "%s", output);
    }

    host_heap_set_region_size(HOST_HEAP_REGION_MAX);
    if (!host_heap_start(0, 0)) {
        fprintf(stderr, "kor-cross: no memory for the heap\n");
        return 1;
    }
    qstr_init();
    // The stack top is the thread's own (the collector scans the whole stack up to it).
    ko_stack_set_top(host_thread_stack_top());
    ko_stack_set_limit(1024 * 1024);

    int ret = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_compiled_module_t cm = {};
        host_compile_file(input, &cm);
        vstr_t data;
        vstr_init(&data, 256);
        ko_raw_code_save(&cm, &data);
        nlr_pop();
        FILE *f = fopen(out_path, "wb");
        bool ok = f != nullptr;
        if (ok) {
            ok = fwrite(data.buf, 1, data.len, f) == data.len;
            ok = fclose(f) == 0 && ok;
            if (!ok) {
                remove(out_path);
            }
        }
        if (!ok) {
            fprintf(stderr, "kor-cross: can't write '%s'\n", out_path);
            ret = 1;
        }
    } else {
        static const ko_print_t err = {nullptr, stderr_strn};
        ko_obj_print_exception(&err, (ko_obj_t)nlr.ret_val);
        ret = 1;
    }
    qstr_reset();
    host_heap_stop();
    return ret;
}
