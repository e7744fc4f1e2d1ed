#include "vlcommon/frame/VLlogger.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/VLClock.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {
std::atomic<VLlogger*> g_logger{nullptr};
}

void SetVLCommonLogger(VLlogger* logger)
{
    g_logger.store(logger);
}

VLlogger* GetVLCommonLogger()
{
    return g_logger.load();
}

void VLOutPutDebug(const char* format, ...)
{
    VLlogger* logger = g_logger.load();
    if (!logger)
        return;
    va_list args;
    va_start(args, format);
    logger->writeLog(VLSDK_LOG_DEBUG, "VLDebug", format, args);
    va_end(args);
}

void VLOutPutDebug(const char* format, va_list args)
{
    VLlogger* logger = g_logger.load();
    if (!logger)
        return;
    // The logger may consume the list; the caller's copy stays usable.
    va_list copy;
    va_copy(copy, args);
    logger->writeLog(VLSDK_LOG_DEBUG, "VLDebug", format, copy);
    va_end(copy);
}

VLStderrLogger::VLStderrLogger(VLSDK_LOG_LEVEL_DEF minLevel) : m_minLevel(minLevel) {}

VLStderrLogger::~VLStderrLogger() = default;

void VLStderrLogger::setMinLevel(VLSDK_LOG_LEVEL_DEF minLevel)
{
    m_minLevel.store(minLevel, std::memory_order_relaxed);
}

VLSDK_LOG_LEVEL_DEF VLStderrLogger::minLevel() const
{
    return static_cast<VLSDK_LOG_LEVEL_DEF>(m_minLevel.load(std::memory_order_relaxed));
}

void VLStderrLogger::writeLog(VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, va_list args)
{
    if (level < m_minLevel.load(std::memory_order_relaxed) || !format)
        return;

    va_list copy;
    va_copy(copy, args);
    int textLen = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (textLen < 0)
        return;

    std::int64_t nowMs = GetCurrentSystemTime();
    std::tm tmBuf{};
    platform::calendarTime(nowMs / 1000, true, tmBuf);
    char prefix[96];
    int prefixLen = std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d %d %s [%d] ", tmBuf.tm_hour,
                                  tmBuf.tm_min, tmBuf.tm_sec, static_cast<int>(nowMs % 1000), static_cast<int>(level),
                                  module ? module : "-", GetNactiveCurrentThreadID());
    if (prefixLen < 0)
        return;
    if (prefixLen >= static_cast<int>(sizeof prefix))
        prefixLen = sizeof prefix - 1;

    // One write per line so that concurrent lines do not interleave.
    std::string line(prefix, static_cast<size_t>(prefixLen));
    size_t textAt = line.size();
    line.resize(textAt + static_cast<size_t>(textLen) + 1);
    std::vsnprintf(&line[textAt], static_cast<size_t>(textLen) + 1, format, args);
    line[textAt + static_cast<size_t>(textLen)] = '\n';
    if (textLen > 0 && line[line.size() - 2] == '\n')
        line.pop_back(); // the text brought its own line end
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace VELLORA

void VLSDKCommonLog(VELLORA::VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, ...)
{
    VELLORA::VLlogger* logger = VELLORA::GetVLCommonLogger();
    if (!logger)
        return;
    va_list args;
    va_start(args, format);
    logger->writeLog(level, module, format, args);
    va_end(args);
}
