// The standard streams sys.stdin, sys.stdout and sys.stderr.
//
// Three constant records of one stdio type (named TextIOWrapper), each holding the file
// descriptor it stands for: 0 reads console input, 1 and 2 write console output (the port
// decides where error output goes). They are text streams sharing the generic stream
// methods; nothing about them changes at run time, so they live in read-only memory.
#pragma once

#include "py/obj.h"

struct ko_sys_stdio_obj_t {
    ko_obj_base_t base;
    int fd;
};

extern const ko_obj_type_t ko_type_sys_stdio;
extern const ko_sys_stdio_obj_t ko_sys_stdin_obj;
extern const ko_sys_stdio_obj_t ko_sys_stdout_obj;
extern const ko_sys_stdio_obj_t ko_sys_stderr_obj;
