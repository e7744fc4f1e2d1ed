// Small helpers shared by the test programs.
#pragma once

#include <chrono>
#include <cstdarg>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <vlcommon/frame/VLlogger.h>

namespace vltest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);
// Replaces a file's content with bytes.
void writeFile(const std::string& path, const std::string& bytes);

// Full path of a helper program built from tests/helpers/<name>.cpp.
std::string helperPath(const std::string& name);

// Runs a program with arguments and returns its exit code (-1 when it could
// not be started, 128+N when killed by signal N).
int runProcess(const std::string& program, const std::vector<std::string>& args);

// Polls cond every few milliseconds until it holds or timeoutMs passes.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);

// A logger that keeps every formatted line; installed for its lifetime.
class CapturingLogger : public VELLORA::VLlogger {
public:
    struct Line {
        int level;
        std::string module;
        std::string text;
    };
    CapturingLogger();
    ~CapturingLogger();
    void writeLog(VELLORA::VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, va_list args) override;
    std::vector<Line> lines() const;
    bool contains(const std::string& fragment) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace vltest
