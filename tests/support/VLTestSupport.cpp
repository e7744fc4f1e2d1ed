#include "VLTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"

namespace vltest {

TempDir::TempDir()
{
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937_64 rng(seed());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "vlcommon-test-%012llx",
                      static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
        std::error_code ec;
        if (fs::create_directory(base / name, ec)) {
            m_path = (base / name).string();
            fs::permissions(m_path, fs::perms::owner_all, ec);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return m_path + "/" + name;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string helperPath(const std::string& name)
{
    // Absolute for the system: a cross build names the directory the POSIX way.
    static const std::string dir = std::filesystem::absolute(VLT_HELPER_DIR).string();
    return dir + "/vlt_" + name + VLT_EXE_SUFFIX;
}

int runProcess(const std::string& program, const std::vector<std::string>& args, const InheritableFile* passOn)
{
    std::vector<std::uintptr_t> handles;
    if (passOn && passOn->ok())
        handles.push_back(static_cast<std::uintptr_t>(passOn->handle()));
    return vlweb::ChildProcess::run(program, args, handles);
}

bool waitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

EnvVar::EnvVar(const std::string& name, const char* value) : m_name(name)
{
    if (const char* old = std::getenv(name.c_str())) {
        m_had = true;
        m_old = old;
    }
    set(value);
}

EnvVar::~EnvVar()
{
    set(m_had ? m_old.c_str() : nullptr);
}

CapturingLogger::CapturingLogger()
{
    VELLORA::SetVLCommonLogger(this);
}

CapturingLogger::~CapturingLogger()
{
    if (VELLORA::GetVLCommonLogger() == this)
        VELLORA::SetVLCommonLogger(nullptr);
}

void CapturingLogger::writeLog(VELLORA::VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format,
                               va_list args)
{
    char buf[4096];
    std::vsnprintf(buf, sizeof buf, format, args);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(Line{static_cast<int>(level), module ? module : "", buf});
}

std::vector<CapturingLogger::Line> CapturingLogger::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool CapturingLogger::contains(const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Line& l : m_lines) {
        if (l.text.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

void CapturingLogger::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

} // namespace vltest
