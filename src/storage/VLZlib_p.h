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

// Decompresses a whole zlib stream. On success (0) calls
// join(total, chunks, chunkCount) once so the caller can build its result from
// the chunk list; total never exceeds maxOutput (beyond it: Z_BUF_ERROR).
struct Chunk {
    unsigned char* data;
    std::size_t size;
};
int uncompress(const unsigned char* src, std::size_t size, std::size_t maxOutput,
               const std::function<void(std::size_t total, const Chunk* chunks, std::size_t count)>& join);

} // namespace zlibcore
} // namespace VELLORA
