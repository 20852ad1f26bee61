// korrin: runs a Python file or text on the interpreter alone (tests and benchmarks).
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ports/host/host_compile.h"
#include "ports/host/host_heap.h"
#include "py/exception.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"

// ---------------------------------------------------------------------------
// Developer options: `--tokens FILE` prints the token stream, `--parse FILE` the parse tree
// (file input), one item a line (formats in py/lexer.h and py/parse.h).

static void dump_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stdout);
}

static const ko_print_t dump_print = {nullptr, dump_strn};

static int dev_dump(const char *option, const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "korrin: can't open file '%s'\n", path);
        return 1;
    }
    if (!host_heap_start(0, 0)) {
        fprintf(stderr, "korrin: no memory for the heap\n");
        close(fd);
        return 1;
    }
    qstr_init();
    int ret = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_reader_t reader;
        ko_reader_new_file_from_fd(&reader, fd, true);
        ko_lexer_t *lex = ko_lexer_new(qstr_from_str(path), reader);
        if (strcmp(option, "--tokens") == 0) {
            ko_lexer_dump_tokens(&dump_print, lex);
        } else {
            ko_parse_dump_tree(&dump_print, lex, KO_PARSE_FILE_INPUT);
        }
        nlr_pop();
    } else {
        ko_obj_print_exception(&dump_print, (ko_obj_t)nlr.ret_val);
        ret = 1;
    }
    host_heap_stop();
    return ret;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--dis") == 0) {
        return host_dis_main(argv[2]);  // disassembly of a .py or .kor file (py/showbc.h)
    }
    if (argc == 3 && (strcmp(argv[1], "--tokens") == 0 || strcmp(argv[1], "--parse") == 0)) {
        return dev_dump(argv[1], argv[2]);
    }
    fprintf(stderr, "korrin: cannot compile Python yet\n");
    return 2;
}
