#include "vlcommon/frame/VLFunctionLogger.h"

#include <cstdio>

namespace VELLORA {

VLFunctionLogger::VLFunctionLogger(Sink sink, VLSDK_LOG_LEVEL_DEF minLevel) : m_sink(std::move(sink)), m_minLevel(minLevel)
{
}

VLFunctionLogger::~VLFunctionLogger() = default;

void VLFunctionLogger::writeLog(VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, va_list args)
{
    if (level < m_minLevel.load(std::memory_order_relaxed) || !format || !m_sink)
        return;
    va_list copy;
    va_copy(copy, args);
    const int len = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (len < 0)
        return;
    std::string text(static_cast<std::size_t>(len), '\0');
    std::vsnprintf(&text[0], text.size() + 1, format, args);
    m_sink(level, module ? module : "-", text);
}

void VLFunctionLogger::setMinLevel(VLSDK_LOG_LEVEL_DEF minLevel)
{
    m_minLevel.store(minLevel, std::memory_order_relaxed);
}

VLSDK_LOG_LEVEL_DEF VLFunctionLogger::minLevel() const
{
    return static_cast<VLSDK_LOG_LEVEL_DEF>(m_minLevel.load(std::memory_order_relaxed));
}

} // namespace VELLORA
