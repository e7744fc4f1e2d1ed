// The library's start and stop bound to a scope:
//
//   int main() {
//       VELLORA::VLCommonScope vlcommon;   // InitVLCommon()
//       ...
//   }                                      // UninitVLCommon()
#pragma once

#include "vlcommon/frame/VLCommon.h"

namespace VELLORA {

// Calls InitVLCommon on construction and UninitVLCommon on destruction, on the
// thread that constructs it (which becomes the main thread on the first start).
// Scopes nest as the calls do. Objects that use the library's services must be
// gone before the scope ends: declare them after it.
class VLCommonScope {
public:
    // InitVLCommon().
    VLCommonScope() { InitVLCommon(); }
    // UninitVLCommon(), on the thread that constructed the scope.
    ~VLCommonScope() { UninitVLCommon(); }
    VLCommonScope(const VLCommonScope&) = delete;
    VLCommonScope& operator=(const VLCommonScope&) = delete;
};

} // namespace VELLORA
