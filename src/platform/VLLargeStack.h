// Not part of the public interface.
//
// Runs a function on a short-lived thread whose stack is as large as asked.
// For recursive code whose depth grows with its input (the standard regex
// matcher): the range is only reserved, so just the depth really used costs
// memory.
#pragma once

#include <cstddef>
#include <functional>

namespace VELLORA {
namespace platform {

// Calls fn on a new thread with at least stackBytes of stack and waits for
// it. False, without calling fn, when no such thread could be made (address
// space or thread limits); the caller then runs fn some other way. fn must
// not throw: capture its exception yourself.
bool runOnLargeStack(std::size_t stackBytes, const std::function<void()>& fn);

} // namespace platform
} // namespace VELLORA
