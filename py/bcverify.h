// The bytecode verifier: checks code blocks read from outside (precompiled .kor files) before
// the interpreter may run them.
//
// The interpreter loop trusts its code: it does not check stack bounds, operand kinds or the
// nesting of handler blocks as it runs. The compiler's output satisfies all of that by
// construction; a block from a file is accepted only when the verifier has proved the same
// for it, by following every path through the block (jumps, handlers entered by exceptions,
// returns and jumps diverted through finally blocks) with an abstract value stack and
// exception stack, so that a file the loader accepts cannot crash the board.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/rawcode.h"

// Checks one code block of `len` bytes against its module's table sizes and child count:
// - the preludes and code info lie inside the block, parameter and function names index the
//   qstr table, every instruction is well formed, operands index their tables and local slots
//   lie inside the frame, jump targets are instruction starts;
// - along every path: the value stack never pops below its bottom or grows into the local
//   slots (with the room the interpreter uses above the top without checks), the exception
//   stack never holds more than the prelude's count or pops an entry it does not have, every
//   word is used only as what it is (an object, a maybe-null word, a method's self, the four
//   words of an iterator, a code address or the marker of a pending return or jump left for a
//   finally block), and no path runs off the end of the block;
// - DELETE_DEREF, LOAD_DEREF and STORE_DEREF only name slots that hold cells: those of the
//   cell list and, for a closure, the leading positional parameters its cells bind to, which
//   plain stores may not overwrite.
// The finally code of async with matches its marker against the global BaseException; the
// verifier takes that name to be the built-in class, as the compiler does.
// Returns false if anything is out of place. *n_arg_cells (if not NULL) receives how many
// leading positional parameters the block reads as cells: the block may only be made into a
// closure over at least that many (see ko_raw_code_verify_children). Allocates working
// memory; raises only MemoryError.
bool ko_raw_code_verify(const uint8_t *code, size_t len, const qstr_short_t *qstr_table, size_t n_qstr, size_t n_obj,
                        size_t n_children, size_t *n_arg_cells = nullptr);

// Checks how a verified block makes functions of its verified children: each MAKE_FUNCTION*
// makes a plain function of a child that reads no parameters as cells, each MAKE_CLOSURE*
// closes over at least as many cells as its child reads; child_arg_cells[i] is what
// ko_raw_code_verify found for child i. Returns false otherwise. Never allocates.
bool ko_raw_code_verify_children(const uint8_t *code, size_t len, const size_t *child_arg_cells, size_t n_children);
