#include "vlcommon/msg/VLTimeMeter.h"

#include <cstdint>

#include "vlcommon/frame/VLlogger.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

struct VLTimeMeter::Data {
    std::int64_t start;
    int threshold;
    std::string label;
};

VLTimeMeter::VLTimeMeter(const std::string& label, int thresholdMs)
    : d(new Data{GetTickCount_64(), thresholdMs, label})
{
}

VLTimeMeter::VLTimeMeter(const char* label, int thresholdMs)
    : d(new Data{GetTickCount_64(), thresholdMs, label ? std::string(label) : std::string()})
{
}

VLTimeMeter::VLTimeMeter(const VLTimeMeter& other) : d(new Data(*other.d)) {}

VLTimeMeter& VLTimeMeter::operator=(const VLTimeMeter& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

VLTimeMeter::~VLTimeMeter()
{
    const int ms = elapsed();
    if (ms >= d->threshold)
        VLOutPutDebug("%s..., consumed %dms", d->label.c_str(), ms);
}

int VLTimeMeter::elapsed() const
{
    return static_cast<int>(static_cast<std::uint32_t>(GetTickCount_64() - d->start));
}

void VLTimeMeter::restart()
{
    d->start = GetTickCount_64();
}

} // namespace VELLORA
