// Not part of the public interface.
//
// The byte-buffer core of the in-memory zlib functions, kept apart from the
// byte array type so that fuzzing and benchmarks can reach it directly.
#pragma once

#include <cstddef>
#include <functional>

namespace VELLORA {
namespace zlibcore {

// Output chunk of the in-memory decompression.
constexpr std::size_t kChunk = 102400;
// Buffer size of the file functions, for input and output each.
constexpr std::size_t kFileBuffer = 1048576;

// Compresses src at level into the buffer that reserve(n) hands out (at least
// n bytes); returns the zlib result and sets outSize to the compressed size.
int compress(const unsigned char* src, std::size_t size, int level,
             const std::function<unsigned char*(std::size_t)>& reserve, std::size_t& outSize);

// Decompresses a whole zlib stream into a buffer that grows as needed:
// grow(used, capacity) must return a buffer of at least capacity bytes whose
// first used bytes are those written so far. Output is produced in steps of
// kChunk bytes straight into that buffer, so nothing is copied at the end.
// Returns the zlib result; on success outSize is the decompressed size, which
// never exceeds maxOutput (beyond it: Z_BUF_ERROR).
int uncompress(const unsigned char* src, std::size_t size, std::size_t maxOutput,
               const std::function<unsigned char*(std::size_t used, std::size_t capacity)>& grow,
               std::size_t& outSize);

} // namespace zlibcore
} // namespace VELLORA
