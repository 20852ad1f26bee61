// korrin: runs a Python file or text on the interpreter alone (tests and benchmarks).
//
//     korrin [options] FILE [ARG...]    run a file (source, or precompiled .kor); sys.argv is [FILE, ARG...]
//     korrin [options] -c TEXT [ARG...] run text; sys.argv is ['-c', ARG...]
//     korrin [options] - [ARG...]       run standard input; sys.argv is ['-', ARG...]
//     korrin [options]                  the REPL on a terminal, else run standard input
//
// -i enters the REPL after the program (or at once without one), on a terminal or not.
// Options: --heap BYTES (first heap area, default 8192, the board's), --pystack BYTES (Python
// stack, default 128 KiB: on a computer recursion goes about as deep as CPython lets it, where
// the board's 2048 bytes hold a few dozen calls), --region BYTES (the outer heap the
// interpreter heap grows into, default and at most 512 MiB; the board has 0x43c00),
// --gc-stress (collect before every allocation, to expose objects the collector cannot see),
// --drive IMAGE (the program's file system is the FAT volume in IMAGE instead of the host's).
// An uncaught exception prints its traceback to stderr and exits with
// status 1; SystemExit exits with its code; Ctrl-C raises KeyboardInterrupt.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ports/host/host_compile.h"
#include "ports/host/host_files.h"
#include "ports/host/host_heap.h"
#include "ports/host/host_repl.h"
#include "ports/host/host_run.h"
#include "ports/host/host_stdio.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared/runtime/pyexec.h"

// The heap's growth target (see run_program): this part of the outer heap's region, and at
// most 512 KiB. With the whole region's part (64 MiB) bench/ ran no faster overall (0.83 of
// CPython's time against 0.80) and its peak memory rose from 0.3 to 0.8 of CPython's.
#define KORRIN_HEAP_TARGET_PART (8)
#define KORRIN_HEAP_TARGET_MAX ((size_t)512 * 1024)

// ---------------------------------------------------------------------------
// Developer options: `--tokens FILE` prints the token stream, `--parse FILE` the parse tree
// (file input), one item a line (formats in py/lexer.h and py/parse.h).

static void dump_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stdout);
}

static const ko_print_t dump_print = {nullptr, dump_strn};

struct dev_dump_t {
    const char *option;
    const char *path;
    int fd;
};

static void dev_dump_file(void *ctx) {
    dev_dump_t *d = (dev_dump_t *)ctx;
    ko_reader_t reader;
    ko_reader_new_file_from_fd(&reader, d->fd, true);
    ko_lexer_t *lex = ko_lexer_new(qstr_from_str(d->path), reader);
    if (strcmp(d->option, "--tokens") == 0) {
        ko_lexer_dump_tokens(&dump_print, lex);
    } else {
        ko_parse_dump_tree(&dump_print, lex, KO_PARSE_FILE_INPUT);
    }
}

static int dev_dump(const char *option, const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "korrin: can't open file '%s'\n", path);
        return 1;
    }
    if (!host_interpreter_start("korrin", 0, 0, 0)) {
        close(fd);
        return 1;
    }
    dev_dump_t d = {option, path, fd};  // the reader owns fd from here on
    int ret = host_run_protected(dev_dump_file, &d);
    fflush(stdout);
    host_interpreter_stop();
    return ret;
}

// ---------------------------------------------------------------------------
// Running a program.

static void stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    host_stderr_write(str, len);
}

static const ko_print_t stderr_print = {nullptr, stderr_strn};

static void on_sigint(int sig) {
    (void)sig;
    ko_sched_keyboard_interrupt();
}

// Ctrl-C must interrupt a blocking read of the console (input()), so the handler is installed
// without automatic restarting of system calls: the read returns EINTR and delivers the
// pending KeyboardInterrupt.
static void catch_sigint(bool on) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on ? on_sigint : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
}

// The exit status for an exception that ended the program. SystemExit's code is its one
// argument (the tuple of several): None exits 0, an int (or an instance of an int subclass)
// exits with its low byte, anything else is printed to stderr and exits 1. Any other
// exception prints its traceback and exits 1.
static int exit_status_of(ko_obj_t exc) {
    if (!ko_obj_exception_match(exc, &ko_type_SystemExit)) {
        ko_obj_print_exception(&stderr_print, exc);
        return 1;
    }
    ko_obj_exception_t *native = ko_obj_exception_get_native(exc);
    ko_obj_t code = native != nullptr && native->args->len > 1 ? KO_OBJ_FROM_PTR(native->args)
                                                              : ko_obj_exception_get_value(exc);
    if (code == ko_const_none) {
        return 0;
    }
    if (code == ko_const_false || code == ko_const_true) {
        return code == ko_const_true;
    }
    ko_obj_t as_int = ko_obj_cast_to_native_base(code, &ko_type_int);
    if (as_int != KO_OBJ_NULL && ko_obj_is_int(as_int)) {
        // The low byte of any int, however large (2**31 exits 0, -1 exits 255).
        return (int)(ko_obj_int_get_truncated(as_int) & 0xff);
    }
    ko_obj_print_helper(&stderr_print, code, PRINT_STR);
    stderr_strn(nullptr, "\n", 1);
    return 1;
}

// exit_status_of under a handler of its own, as the program's handler is gone: the code's
// __str__ may raise, and that exception is then shown instead.
static int exit_status_for(ko_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int status = exit_status_of(exc);
        nlr_pop();
        return status;
    }
    ko_obj_print_exception(&stderr_print, KO_OBJ_FROM_PTR(nlr.ret_val));
    return 1;
}

// The Python stack korrin gives a program unless told otherwise: room for more than 1000
// frames of a small recursive function (about 40 bytes each), as CPython allows.
#define KORRIN_PYSTACK_DEFAULT ((size_t)128 * 1024)

struct korrin_options_t {
    size_t heap_bytes;
    size_t pystack_bytes;
    size_t region_bytes;
    bool gc_stress;
    const char *drive;    // --drive IMAGE
    const char *command;  // -c TEXT
    const char *path;     // FILE
    bool from_stdin;      // the program is standard input
    bool interactive;     // the REPL follows (or is the whole session)
    int first_arg;        // argv index of the program's first argument
};

static bool parse_size(const char *text, size_t *out) {
    char *end;
    unsigned long v = strtoul(text, &end, 0);
    if (end == text) {
        return false;
    }
    if (*end == 'k' || *end == 'K') {
        v *= 1024;
        ++end;
    } else if (*end == 'm' || *end == 'M') {
        v *= 1024 * 1024;
        ++end;
    }
    if (*end != 0 || v == 0) {
        return false;
    }
    *out = (size_t)v;
    return true;
}

static const char usage_line[] =
    "usage: korrin [--heap BYTES] [--pystack BYTES] [--region BYTES] [--gc-stress] [--drive IMAGE] [-i]\n"
    "              [FILE | -c TEXT | -] [ARG...]\n";

static int usage(void) {
    fputs(usage_line, stderr);
    return 2;
}

static int help(void) {
    fputs(usage_line, stdout);
    fputs("\n"
          "Runs Python on the Korrin interpreter alone.\n"
          "\n"
          "  FILE            run the file; sys.argv is [FILE, ARG...]\n"
          "  -c TEXT         run the text; sys.argv is ['-c', ARG...]\n"
          "  -               run standard input; sys.argv is ['-', ARG...]\n"
          "  (none)          the REPL when standard input is a terminal, else run standard input\n"
          "  -i              enter the REPL after the program, or at once without one\n"
          "  --heap BYTES    first area of the interpreter heap (default 8192; k and M suffixes)\n"
          "  --pystack BYTES Python value stack (default 128K; the board has 2048)\n"
          "  --region BYTES  memory the heap may grow into (default and at most 512M)\n"
          "  --gc-stress     collect before every allocation\n"
          "  --drive IMAGE   the program's file system is the FAT volume in IMAGE, not the host's\n"
          "  --dis FILE      disassemble a .py or .kor file\n"
          "  --tokens FILE   print the tokens of a file\n"
          "  --parse FILE    print the parse tree of a file\n"
          "  --help          this text\n"
          "  --version       the version\n"
          "\n"
          "In the REPL: Ctrl-D at an empty prompt leaves, Ctrl-C cancels a line or stops the\n"
          "running code, Ctrl-E starts paste mode, Ctrl-A the raw REPL (Ctrl-B goes back).\n",
          stdout);
    return 0;
}

static int run_program(const korrin_options_t *opt, int argc, char **argv) {
    // Handed to the reader inside the non-local-exit frame: volatile, so that a raise does
    // not bring back a stale copy and close the file twice.
    volatile int fd = -1;
    if (opt->path != nullptr && !opt->from_stdin) {
        fd = open(opt->path, O_RDONLY);
        if (fd < 0) {
            fprintf(stderr, "korrin: can't open file '%s'\n", opt->path);
            return 2;
        }
    }
    if (!host_interpreter_start("korrin", opt->region_bytes, opt->pystack_bytes, opt->heap_bytes)) {
        if (fd >= 0) {
            close(fd);
        }
        return 2;
    }
    catch_sigint(true);
    // A computer has memory to spare: let the heap grow to a part of the region before it
    // relies on collections alone, so that programs making many short-lived objects do not
    // collect after every few of them.
    size_t target = opt->region_bytes / KORRIN_HEAP_TARGET_PART;
    gc_set_growth_target(target < KORRIN_HEAP_TARGET_MAX ? target : KORRIN_HEAP_TARGET_MAX);
    if (opt->gc_stress) {
        gc_set_stress(true);  // (FERNWICK_GC_STRESS=1 in the environment turns it on as well)
    }

    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        const char *drive_error = host_files_start(opt->drive, opt->from_stdin ? nullptr : opt->path);
        if (drive_error != nullptr) {
            fprintf(stderr, "korrin: %s: %s\n", opt->drive, drive_error);
            nlr_pop();
            status = 2;
            goto done;
        }
        ko_obj_t sys_argv = KO_OBJ_FROM_PTR(&KO_STATE_VM(ko_sys_argv_obj));
        const char *argv0 = opt->path != nullptr ? opt->path : opt->command != nullptr ? "-c" : "";
        ko_obj_list_append(sys_argv, ko_obj_new_str_from_cstr(argv0));
        for (int i = opt->first_arg; i < argc; ++i) {
            ko_obj_list_append(sys_argv, ko_obj_new_str_from_cstr(argv[i]));
        }
        ko_lexer_t *lex = nullptr;
        if (opt->from_stdin) {
            ko_reader_t reader;
            ko_reader_new_file_from_fd(&reader, STDIN_FILENO, false);
            ko_obj_dict_store(KO_OBJ_FROM_PTR(&KO_STATE_VM(dict_main)), KO_OBJ_NEW_QSTR(KO_QSTR___file__),
                              KO_OBJ_NEW_QSTR(KO_QSTR__lt_stdin_gt_));
            lex = ko_lexer_new(KO_QSTR__lt_stdin_gt_, reader);
        } else if (opt->path != nullptr && host_is_kor_path(opt->path)) {
            ko_reader_t reader;
            ko_reader_new_file_from_fd(&reader, fd, true);
            fd = -1;
            ko_obj_dict_store(KO_OBJ_FROM_PTR(&KO_STATE_VM(dict_main)), KO_OBJ_NEW_QSTR(KO_QSTR___file__),
                              KO_OBJ_NEW_QSTR(qstr_from_str(opt->path)));
            host_exec_kor_main(&reader);
        } else if (opt->path != nullptr) {
            ko_reader_t reader;
            ko_reader_new_file_from_fd(&reader, fd, true);
            fd = -1;
            qstr source_name = qstr_from_str(opt->path);
            ko_obj_dict_store(KO_OBJ_FROM_PTR(&KO_STATE_VM(dict_main)), KO_OBJ_NEW_QSTR(KO_QSTR___file__),
                              KO_OBJ_NEW_QSTR(source_name));
            lex = ko_lexer_new(source_name, reader);
        } else if (opt->command != nullptr) {
            lex = ko_lexer_new_from_str_len(KO_QSTR__lt_string_gt_, opt->command, strlen(opt->command), 0);
        }
        if (lex != nullptr) {
            ko_obj_dict_t *main_dict = &KO_STATE_VM(dict_main);
            ko_parse_compile_execute(lex, KO_PARSE_FILE_INPUT, main_dict, main_dict);
        }
        // An interrupt that arrived during the last instructions is delivered now.
        ko_handle_pending(true);
        nlr_pop();
    } else {
        status = exit_status_for(KO_OBJ_FROM_PTR(nlr.ret_val));
    }
    if (opt->interactive) {
        status = host_repl_run(opt->pystack_bytes, opt->heap_bytes, opt->drive);
    }
done:
    host_files_stop();
    catch_sigint(false);
    if (fd >= 0) {
        close(fd);
    }
    gc_set_stress(false);
    host_interpreter_stop();
    return status;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--dis") == 0) {
        return host_dis_main(argv[2]);  // disassembly of a .py or .kor file (py/disasm.h)
    }
    if (argc == 3 && (strcmp(argv[1], "--tokens") == 0 || strcmp(argv[1], "--parse") == 0)) {
        return dev_dump(argv[1], argv[2]);
    }
    korrin_options_t opt = {HOST_HEAP_START_DEFAULT, KORRIN_PYSTACK_DEFAULT, HOST_HEAP_REGION_MAX, false, nullptr, nullptr,
                            nullptr, false, false, 0};
    int i = 1;
    for (; i < argc; ++i) {
        const char *a = argv[i];
        size_t *size = nullptr;
        if (strcmp(a, "--help") == 0) {
            return help();
        }
        if (strcmp(a, "--version") == 0) {
            pyexec_print_version_banner(&dump_print);
            fputs("\n", stdout);
            return 0;
        }
        if (strcmp(a, "--gc-stress") == 0) {
            opt.gc_stress = true;
            continue;
        }
        if (strcmp(a, "-i") == 0) {
            opt.interactive = true;
            continue;
        }
        if (strcmp(a, "--drive") == 0) {
            if (i + 1 >= argc) {
                return usage();
            }
            opt.drive = argv[++i];
            continue;
        }
        if (strcmp(a, "--heap") == 0) {
            size = &opt.heap_bytes;
        } else if (strcmp(a, "--pystack") == 0) {
            size = &opt.pystack_bytes;
        } else if (strcmp(a, "--region") == 0) {
            size = &opt.region_bytes;
        } else {
            break;
        }
        if (i + 1 >= argc || !parse_size(argv[i + 1], size)) {
            return usage();
        }
        ++i;
    }
    if (i >= argc) {
        // No program: a person at a terminal gets the REPL; anything else is the program.
        opt.interactive = opt.interactive || isatty(STDIN_FILENO);
        opt.from_stdin = !opt.interactive;
        opt.first_arg = argc;
    } else if (strcmp(argv[i], "-") == 0) {
        opt.from_stdin = true;
        opt.path = "-";
        opt.first_arg = i + 1;
    } else if (strcmp(argv[i], "-c") == 0) {
        if (i + 1 >= argc) {
            return usage();
        }
        opt.command = argv[i + 1];
        opt.first_arg = i + 2;
    } else {
        opt.path = argv[i];
        opt.first_arg = i + 1;
    }
    return run_program(&opt, argc, argv);
}
