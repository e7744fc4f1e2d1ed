// Not part of the public interface.
//
// Randomness from the operating system, fit for identifiers that must not
// repeat or be guessed.
#pragma once

#include <cstddef>

namespace VELLORA {
namespace platform {

// Fills buf with len random bytes; false when the system's source failed.
bool randomBytes(void* buf, std::size_t len);

} // namespace platform
} // namespace VELLORA
