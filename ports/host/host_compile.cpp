// Whole-file compilation and loading for the host programs.
#include "ports/host/host_compile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ports/host/host_heap.h"
#include "py/compile.h"
#include "py/exception.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/showbc.h"
#include "py/stackctrl.h"

static int open_or_raise(const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        ko_raise_OSError(errno);
    }
    return fd;
}

void host_compile_file(const char *path, ko_compiled_module_t *cm) {
    ko_reader_t reader;
    ko_reader_new_file_from_fd(&reader, open_or_raise(path), true);
    qstr source = qstr_from_str(path);
    ko_lexer_t *lex = ko_lexer_new(source, reader);
    ko_parse_tree_t tree = ko_parse(lex, KO_PARSE_FILE_INPUT);
    ko_compile_to_raw_code(&tree, source, false, cm);
}

void host_load_kor_file(const char *path, ko_compiled_module_t *cm) {
    ko_reader_t reader;
    ko_reader_new_file_from_fd(&reader, open_or_raise(path), true);
    cm->context = m_new0(ko_module_context_t, 1);
    cm->context->module.base.type = &ko_type_module;
    ko_raw_code_load(&reader, cm);
}

bool host_check_readable(const char *program, const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "%s: can't open file '%s': %s\n", program, path, strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

bool host_is_kor_path(const char *path) {
    size_t len = strlen(path);
    return len >= 4 && strcmp(path + len - 4, ".kor") == 0;
}

static void stdout_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stdout);
}

static void stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stderr);
}

int host_dis_main(const char *path) {
    static const ko_print_t out = {nullptr, stdout_strn};
    static const ko_print_t err = {nullptr, stderr_strn};
    if (!host_check_readable("korrin", path)) {
        return 1;
    }
    host_heap_set_region_size(HOST_HEAP_REGION_MAX);
    if (!host_heap_start(0, 0)) {
        fprintf(stderr, "korrin: no memory for the heap\n");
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
        if (host_is_kor_path(path)) {
            host_load_kor_file(path, &cm);
        } else {
            host_compile_file(path, &cm);
        }
        ko_bytecode_print_module(&out, &cm);
        nlr_pop();
    } else {
        fflush(stdout);
        ko_obj_print_exception(&err, (ko_obj_t)nlr.ret_val);
        ret = 1;
    }
    fflush(stdout);
    qstr_reset();
    host_heap_stop();
    return ret;
}
