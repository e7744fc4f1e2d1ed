// Logging hook: the library never formats or writes log text itself. Every
// line goes to the VLlogger the host installed with SetVLCommonLogger; with
// none installed, logging is silent.
#pragma once

#include <atomic>
#include <cstdarg>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Severity of a log line. The library passes 0, 2 and 3.
enum VLSDK_LOG_LEVEL_DEF {
    VLSDK_LOG_DEBUG = 0,   // progress and debug lines
    VLSDK_LOG_INFO = 1,    // not used by the library; free for hosts
    VLSDK_LOG_WARNING = 2, // failures the library survives
    VLSDK_LOG_ERROR = 3,   // programming errors (thread affinity and the like)
};

// Implemented by the host. writeLog is called on whatever thread logs (host
// threads, worker threads, the timer thread, the HTTP transport thread), so it
// must be safe for concurrent calls. `format` is a printf format and `args` its
// arguments; no time stamp, thread id or line end is added by the library.
class VLCOMMON_EXPORT VLlogger {
public:
    // One log line: module names the part of the library that logs ("http",
    // "VLObj", ...).
    virtual void writeLog(VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, va_list args) = 0;

protected:
    ~VLlogger() = default; // the library never deletes a logger
};

// Stores the logger (null switches logging off). Set it before InitVLCommon and
// leave it alone while library threads run; the library never deletes it.
VLCOMMON_EXPORT void SetVLCommonLogger(VLlogger* logger);
// The logger set last, or null. Any thread.
VLCOMMON_EXPORT VLlogger* GetVLCommonLogger();

// A ready logger for hosts that want plain text on stderr: one line per call,
// "time level module [tid] text". Lines from concurrent threads never interleave.
class VLCOMMON_EXPORT VLStderrLogger final : public VLlogger {
public:
    // Lines below minLevel are dropped.
    explicit VLStderrLogger(VLSDK_LOG_LEVEL_DEF minLevel = VLSDK_LOG_DEBUG);
    virtual ~VLStderrLogger();
    // Writes the line with one fwrite; adds a line end unless the text ends
    // in one. A null format writes nothing; a null module shows as "-".
    void writeLog(VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, va_list args) override;

    // The level filter: lines below minLevel are dropped from now on (the
    // library's debug lines, level 0, are many: VLSDK_LOG_WARNING keeps only
    // failures). Any thread, also while lines are written.
    void setMinLevel(VLSDK_LOG_LEVEL_DEF minLevel);
    // The level set last.
    VLSDK_LOG_LEVEL_DEF minLevel() const;

private:
    std::atomic<int> m_minLevel;
};

// Hands one debug line (level 0, module "VLDebug") to the logger.
VLCOMMON_EXPORT void VLOutPutDebug(const char* format, ...) VLCOMMON_PRINTF_FORMAT(1, 2);
// The same with an argument list already started by the caller.
VLCOMMON_EXPORT void VLOutPutDebug(const char* format, va_list args);

} // namespace VELLORA

// Hands one line to the logger, unchanged and untruncated. Global, like the
// hosts' own call sites expect.
VLCOMMON_EXPORT void VLSDKCommonLog(VELLORA::VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, ...)
    VLCOMMON_PRINTF_FORMAT(3, 4);
