// Measures how long a scope takes and writes a debug line (VLOutPutDebug) at
// its end when that took at least the threshold:
//
//   {
//       VLTimeMeter meter("load config", 50);
//       ...
//   }   // "load config..., consumed 73ms" when it took 73 ms
#pragma once

#include <memory>
#include <string>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Scope timer that writes a debug line when the scope took at least the threshold.
class VLCOMMON_EXPORT VLTimeMeter {
public:
    // Starts measuring now.
    VLTimeMeter(const std::string& label, int thresholdMs);
    // A null label is an empty label.
    VLTimeMeter(const char* label, int thresholdMs);
    // Copies carry the start time, threshold and label; each then measures on
    // its own.
    VLTimeMeter(const VLTimeMeter& other);
    // Takes the other's start time, threshold and label.
    VLTimeMeter& operator=(const VLTimeMeter& other);
    // Writes "<label>..., consumed <n>ms" when elapsed() >= the threshold.
    ~VLTimeMeter();

    // Milliseconds since the start, cut to 32 bits.
    int elapsed() const;
    // The start becomes now.
    void restart();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace VELLORA
