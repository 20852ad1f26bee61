// Compiling and loading whole files in the host programs (korrin --dis, kor-cross).
#pragma once

#include "py/rawcode.h"

// Compiles the Python file at `path` (the path is the source name) into `cm`. Raises
// OSError if the file cannot be opened, the compile error otherwise.
void host_compile_file(const char *path, ko_compiled_module_t *cm);
// Loads the precompiled file at `path` into `cm`. Raises OSError or ValueError.
void host_load_kor_file(const char *path, ko_compiled_module_t *cm);
// False, after printing "<program>: can't open file '<path>': <reason>", if the file cannot be
// read.
bool host_check_readable(const char *program, const char *path);
// True if `path` names a precompiled file (ends in ".kor").
bool host_is_kor_path(const char *path);

// korrin --dis FILE: prints the disassembly of FILE (compiled from source, or loaded when it is
// a .kor file) and returns the exit status (0, or 1 after printing the error).
int host_dis_main(const char *path);
