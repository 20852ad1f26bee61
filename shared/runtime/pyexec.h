// The execution front end: where source text becomes a running program and every outcome of
// it is caught, printed and reduced to a result code; and the two interactive modes of the
// console, the friendly REPL for people and the raw REPL for host tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/print.h"
#include "py/reader.h"
#include "py/runtime.h"

// Execution flags: how to take the source and what to write around the run.
#define EXEC_PRINT_EOF (0x01)      // write 0x04 after the output and again after the error output
#define EXEC_IS_REPL (0x04)        // print the values of expression statements
#define EXEC_SOURCE_VSTR (0x10)    // the source is a vstr_t holding the text
#define EXEC_SOURCE_FILE (0x20)    // the source is a NUL-terminated file name
#define EXEC_SOURCE_READER (0x40)  // the source is a ko_reader_t whose close may run twice
// (none of the three: the source is a ready ko_lexer_t)

// Result codes; 0 means the module ran to its end.
#define EXEC_RESULT_EXIT (0x100)       // SystemExit (exit value in the low byte) or Ctrl-D at the prompt
#define EXEC_RESULT_EXCEPTION (0x200)  // an uncaught exception, printed
#define EXEC_RESULT_RELOAD (0x800)     // the reload request

#define PYEXEC_EXCEPTION_FILENAME_MAX (32)

// The outcome of one run, for the supervisor.
struct pyexec_result_t {
    int return_code;
    ko_obj_t exception;  // the exception that ended the run, or KO_OBJ_NULL
    int exception_line;  // of the innermost traceback entry; -1 if none is known, 0 before a run
    char exception_filename[PYEXEC_EXCEPTION_FILENAME_MAX + 1];  // of that entry, NUL-terminated
};

enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};

// The console's REPL mode. It outlives interpreter instances, so a tool that switched to the
// raw REPL stays there across soft reboots.
extern pyexec_mode_kind_t pyexec_mode_kind;

// Lexes, parses, compiles and runs `source` (see the EXEC_SOURCE_* flags) as input_kind
// (KO_PARSE_SINGLE_INPUT or KO_PARSE_FILE_INPUT) in __main__'s globals, with Ctrl-C armed as
// the interrupt character while compiled code runs. Every exception is caught and printed
// on the console (a SystemExit's non-integer value as text; the reload request not at all)
// and the outcome returned as a result code, also stored in `result` unless it is null.
int parse_compile_execute(const void *source, ko_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result);

// Runs a file of the virtual file system as a module.
int pyexec_file(const char *filename, pyexec_result_t *result);

// Run one REPL on the console until it must go back to the run cycle: 0 after a switch to the
// other mode (pyexec_mode_kind tells which), otherwise a code with EXEC_RESULT_EXIT (Ctrl-D on
// an empty line, SystemExit) or EXEC_RESULT_RELOAD.
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);

// The byte reader of a raw-paste upload, with its flow-control window.
struct ko_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

// The next uploaded byte, or KO_READER_EOF after Ctrl-D; each byte taken uses one byte of the
// window, and an empty window is refilled with a credit (0x01) to the host. Ctrl-C raises
// KeyboardInterrupt. Both end the upload with an acknowledging 0x04.
ko_uint_t ko_reader_stdin_readbyte(void *data);
// Ends an upload early: acknowledges with 0x04 and discards the rest up to Ctrl-C or Ctrl-D.
void ko_reader_stdin_close(void *data);

// The names in the version banner, supplied by the port: the board's and its chip's.
extern const char port_board_name[];
extern const char port_chip_name[];

// Prints the version banner: "Fernwick <version> on <build date>; <board> with <chip>".
void pyexec_print_version_banner(const ko_print_t *print);
