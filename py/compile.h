// The compiler: a parse tree to a tree of raw codes (one per module, function, lambda, class
// body and comprehension) plus the module's qstr and constant tables.
#pragma once

#include "py/obj.h"
#include "py/parse.h"
#include "py/rawcode.h"

// Compiles `parse_tree` (whose source is named `source_file`; `is_repl` makes expression
// statements at module level print their value) into `cm`: a new module context whose
// globals are the current globals, its tables, and the module's raw code. Clears the parse
// tree. Raises the first compile error as SyntaxError (with a traceback entry of the file,
// line and block name), RuntimeError "bytecode overflow" for code too large for the format,
// MemoryError when the heap is exhausted.
void ko_compile_to_raw_code(ko_parse_tree_t *parse_tree, qstr source_file, bool is_repl, ko_compiled_module_t *cm);

// As ko_compile_to_raw_code, then returns the function that runs the module body.
ko_obj_t ko_compile(ko_parse_tree_t *parse_tree, qstr source_file, bool is_repl);
