// Compressed message texts.
//
// KO_ERROR_TEXT("literal") names the compressed form of a message. Until the build
// compresses messages, the text is stored as is; decompress_length/decompress then copy it.
#pragma once

#include <cstddef>

#define KO_ERROR_TEXT(x) ((ko_rom_error_text_t)(const void *)(x))

// Bytes needed to hold the expanded text, including its terminating NUL.
size_t decompress_length(ko_rom_error_text_t msg);
// Expands `msg` into `buf` (decompress_length(msg) bytes) and returns `buf`.
char *decompress(ko_rom_error_text_t msg, char *buf);
