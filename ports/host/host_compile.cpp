// Whole-file compilation and loading for the host programs.
#include "ports/host/host_compile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ports/host/host_heap.h"
#include "ports/host/host_run.h"
#include "py/compile.h"
#include "py/exception.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/korfile.h"
#include "py/qstr.h"
#include "py/disasm.h"
#include "py/stackctrl.h"

// The descriptor is returned open and passes to the caller; a failed open leaves by raising, so
// callers use the result unchecked.
static int open_or_raise(const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        ko_raise_OSError(errno);
    }
    return fd;
}

// Source text goes through reader, lexer, parser and compiler in turn, and the interned path names
// the source for both lexer and compiler.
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
    // Only the module's type is filled in, which is enough to print the code; host_exec_kor_main
    // also sets the globals because it runs what it loads.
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
    // The length test comes first so that the pointer never falls before the string: "a.kor" has
    // length 5 and is compared from offset 1, while "kor" stops at the test.
    return len >= 4 && strcmp(path + len - 4, ".kor") == 0;
}

static void stdout_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stdout);
}

// Runs under host_run_protected because opening, loading and compiling may all raise.
static void dis_file(void *ctx) {
    static const ko_print_t out = {nullptr, stdout_strn};
    const char *path = (const char *)ctx;
    ko_compiled_module_t cm = {};
    if (host_is_kor_path(path)) {
        host_load_kor_file(path, &cm);
    } else {
        host_compile_file(path, &cm);
    }
    ko_bytecode_print_module(&out, &cm);
}

int host_dis_main(const char *path) {
    if (!host_check_readable("korrin", path)) {
        return 1;
    }
    if (!host_interpreter_start("korrin", 0, 0, 0)) {
        return 1;
    }
    int ret = host_run_protected(dis_file, (void *)path);
    // stdout_strn writes through stdio's buffer, so whatever was printed before an error is also
    // pushed out here.
    fflush(stdout);
    host_interpreter_stop();
    return ret;
}
