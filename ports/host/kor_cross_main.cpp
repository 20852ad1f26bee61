// kor-cross: compiles a Python source file to a precompiled .kor module.
//
//     kor-cross FILE.py [-o OUT.kor]
//
// Without -o the output is FILE.kor next to the source. Exit status 0 on success, 1 when the
// file cannot be read, compiled or written (the error is printed), 2 for bad arguments.
#include <cstdio>
#include <cstring>

#include "ports/host/host_compile.h"
#include "ports/host/host_run.h"
#include "py/exception.h"
#include "py/nlr.h"
#include "py/korfile.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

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

struct kor_cross_job_t {
    const char *input;
    const char *output;
    bool written;
};

// Compiles the source and writes the .kor file; a file that cannot be written is removed.
static void compile_and_write(void *ctx) {
    kor_cross_job_t *job = (kor_cross_job_t *)ctx;
    ko_compiled_module_t cm = {};
    host_compile_file(job->input, &cm);
    vstr_t data;
    vstr_init(&data, 256);
    ko_raw_code_save(&cm, &data);
    FILE *f = fopen(job->output, "wb");
    bool ok = f != nullptr;
    if (ok) {
        ok = fwrite(data.buf, 1, data.len, f) == data.len;
        ok = fclose(f) == 0 && ok;
        if (!ok) {
            remove(job->output);
        }
    }
    job->written = ok;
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

    if (!host_interpreter_start("kor-cross", 0, 0, 0)) {
        return 1;
    }
    kor_cross_job_t job = {input, out_path, false};
    int ret = host_run_protected(compile_and_write, &job);
    if (ret == 0 && !job.written) {
        fprintf(stderr, "kor-cross: can't write '%s'\n", out_path);
        ret = 1;
    }
    host_interpreter_stop();
    return ret;
}
