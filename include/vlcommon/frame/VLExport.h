// Export macro and the few portable types every public header relies on.
//
// The library is built with hidden visibility; only what carries
// VLCOMMON_EXPORT is part of the ABI. CMake defines VLCOMMON_BUILDING while
// the library itself compiles, and VLCOMMON_STATIC for a static build.
#pragma once

#include <cstdint>

// Marks a class or function as part of the library's ABI: default visibility
// on ELF, dllexport/dllimport on Windows, nothing in a static build.
#if defined(VLCOMMON_STATIC)
#  define VLCOMMON_EXPORT
#elif defined(_WIN32)
#  if defined(VLCOMMON_BUILDING)
#    define VLCOMMON_EXPORT __declspec(dllexport)
#  else
#    define VLCOMMON_EXPORT __declspec(dllimport)
#  endif
#else
#  define VLCOMMON_EXPORT __attribute__((visibility("default")))
#endif

// Lets the compiler check a printf-style call: fmtIndex is the 1-based position
// of the format parameter, firstArg that of the first variadic argument.
// Empty for compilers without the attribute.
#if defined(__GNUC__) || defined(__clang__)
#  define VLCOMMON_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#  define VLCOMMON_PRINTF_FORMAT(fmtIndex, firstArg)
#endif
