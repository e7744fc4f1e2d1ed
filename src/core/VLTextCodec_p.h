// Not part of the public interface.
// The two builds of the UTF-16 -> UTF-8 encoder, visible to the fuzz target so
// that it can check them against each other. UnicodeToUTF8 picks one by the
// processor's features.
#pragma once

#include <string>

namespace VELLORA {
namespace detail {

// Validating UTF-16 -> UTF-8 with SSE2 only; empty on an unpaired surrogate.
std::string encodeUtf16Plain(const std::u16string& text);

// The same with SSSE3 shuffles; only call it when the processor has SSSE3
// (hasSsse3()). Falls back to the plain build where the target has no SSSE3.
std::string encodeUtf16Ssse3(const std::u16string& text);
bool hasSsse3();

} // namespace detail
} // namespace VELLORA
