// The native layer of the msgpack module: MessagePack values to and from any stream.
#pragma once

#include "py/obj.h"

// Writes the encoding of obj to the stream (which offers writing). `default_` (a function or
// NULL) is called for a value with no encoding and its result packed in its place. Raises
// ValueError "no default packer" for a value that still has none, OSError for a stream error
// and EOFError when the stream takes no bytes; what was written before an error stays written.
void common_hal_msgpack_pack(ko_obj_t obj, ko_obj_t stream, ko_obj_t default_);

// Reads one value from the stream (which offers reading). Extensions become ext_hook(code,
// data) when ext_hook is not NULL, else ExtType; arrays become lists (use_list) or tuples.
// Raises EOFError at the end of the stream, ValueError "short read" for a truncated value,
// ValueError "Invalid format" for the byte 0xC1, UnicodeError for a string that is not UTF-8
// and OSError for a stream error. Allocates only as the data arrives, whatever lengths claim.
ko_obj_t common_hal_msgpack_unpack(ko_obj_t stream, ko_obj_t ext_hook, bool use_list);
