// Small definitions every part of the interpreter uses: array sizes, alignment, stringising,
// compiler hints and the code-point type. Nothing here allocates or depends on another
// header of the core.
#pragma once

#include <cstddef>
#include <cstdint>

// The number of elements of an array (not of a pointer).
#define KO_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
// n rounded up to a multiple of a, which must be a power of two.
#define KO_ALIGN_UP(n, a) (((n) + ((a) - 1)) & ~((size_t)(a) - 1))
// The text of x after macro expansion, as a string literal.
#define KO_STRINGIFY_(x) #x
#define KO_STRINGIFY(x) KO_STRINGIFY_(x)

// Compiler hints: a function that never returns, the likely arm of a test, and inlining
// forced or forbidden. They change no behaviour.
#if defined(__GNUC__)
#define KO_NORETURN __attribute__((noreturn))
#define KO_LIKELY(x) __builtin_expect(!!(x), 1)
#define KO_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KO_ALWAYSINLINE __attribute__((always_inline)) inline
#define KO_NOINLINE __attribute__((noinline))
#else
#define KO_NORETURN
#define KO_LIKELY(x) (x)
#define KO_UNLIKELY(x) (x)
#define KO_ALWAYSINLINE inline
#define KO_NOINLINE
#endif

typedef uint32_t unichar;  // a Unicode code point

// Internal consistency checks of the core. In builds without NDEBUG a false condition is
// reported through the platform's log and the board restarts into safe mode (the host programs
// end with a message); builds with NDEBUG drop the check and do not evaluate the condition.
[[noreturn]] void ko_assert_fail(const char *condition, const char *file, int line);
#ifdef NDEBUG
#define KO_ASSERT(cond) ((void)0)
#else
#define KO_ASSERT(cond) ((cond) ? (void)0 : ko_assert_fail(#cond, __FILE__, __LINE__))
#endif
