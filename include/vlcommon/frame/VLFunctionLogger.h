// A logger that hands each formatted line to a callable, for hosts that route
// log lines into their own logging (spdlog, syslog, a test's list):
//
//   static VLFunctionLogger logger([](VLSDK_LOG_LEVEL_DEF level, const char* module, const std::string& text) {
//       myLog(level, module, text);
//   });
//   SetVLCommonLogger(&logger);
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/frame/VLlogger.h"

namespace VELLORA {

// Formats each line and calls the sink with it.
class VLCOMMON_EXPORT VLFunctionLogger final : public VLlogger {
public:
    // Called with the level, the module (never null: "-" when the library
    // gave none) and the whole formatted text, without a time stamp and
    // without a line end added. It runs on the thread that logs, from any
    // thread, possibly several at once: it must be safe for concurrent calls
    // and must not log through the library itself.
    using Sink = std::function<void(VLSDK_LOG_LEVEL_DEF level, const char* module, const std::string& text)>;

    // Lines below minLevel are dropped before formatting. An empty sink drops
    // every line.
    explicit VLFunctionLogger(Sink sink, VLSDK_LOG_LEVEL_DEF minLevel = VLSDK_LOG_DEBUG);
    virtual ~VLFunctionLogger();
    VLFunctionLogger(const VLFunctionLogger&) = delete;
    VLFunctionLogger& operator=(const VLFunctionLogger&) = delete;

    // Formats the line (untruncated) and hands it to the sink. A null format,
    // or a format the C library cannot expand, hands nothing.
    void writeLog(VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, va_list args) override;

    // Lines below minLevel are dropped from now on. Any thread.
    void setMinLevel(VLSDK_LOG_LEVEL_DEF minLevel);
    // The level set last.
    VLSDK_LOG_LEVEL_DEF minLevel() const;

private:
    Sink m_sink;
    std::atomic<int> m_minLevel;
};

} // namespace VELLORA
