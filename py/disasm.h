// The disassembler: a readable listing of compiled code, for developers and for the
// compiler's gold-file tests.
#pragma once

#include "py/print.h"
#include "py/rawcode.h"

// Prints every raw code of `cm`, depth first: the block's size, the two preludes, the
// parameter names, the cell list and each instruction with its offset, bytes, source line and
// decoded operand. Reads the block with the checked decoders, so a broken block is reported,
// not followed beyond its end. Allocates only through printing objects.
void ko_bytecode_print_module(const ko_print_t *print, const ko_compiled_module_t *cm);

// Prints one raw code (and its children) of a module whose tables are in `cm`.
void ko_bytecode_print_raw_code(const ko_print_t *print, const ko_compiled_module_t *cm, const ko_raw_code_t *rc);
