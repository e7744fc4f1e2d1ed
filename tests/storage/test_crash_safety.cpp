// Crash safety of stored data: a child process rewrites an ini value, a
// registry value and a scrambled file in a loop and is killed with SIGKILL at
// random points. After every kill each store must hold exactly the last
// version the child reported as written or the one it was writing, complete,
// and the next writer must carry on without trouble. POSIX only: it checks
// the stores of our own that Linux uses (atomic ini replace, the SQLite
// registry); Windows writes through the profile functions and the real
// registry, and has no SIGKILL.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vlcommon/storage/VLCryptFileDevice.h>
#include <vlcommon/storage/VLIniFile.h>
#include <vlcommon/storage/VLRegistry.h>

#include "../helpers/crash_payload.h"
#include "VLTestSupport.h"

extern char** environ;

namespace {

// A running vlt_crash_writer with its stdout on a pipe.
class Writer {
public:
    Writer(const std::string& dir, unsigned long long first)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        const std::string prog = vltest::helperPath("crash_writer");
        const std::string firstText = std::to_string(first);
        char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>(dir.c_str()),
                        const_cast<char*>(firstText.c_str()), nullptr};
        if (posix_spawn(&m_pid, prog.c_str(), &fa, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~Writer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool started() const { return m_pid > 0 && m_fd >= 0; }

    // Reads what is available, waiting up to timeoutMs for the first byte.
    // False at end of file.
    bool pump(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return true;
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                m_line.push_back(buf[i]);
                continue;
            }
            if (m_line.size() > 2) {
                const unsigned long long v = std::stoull(m_line.substr(2));
                switch (m_line[0]) {
                case 'S': m_ready = true; break;
                case 'I': m_last[0] = static_cast<long long>(v); break;
                case 'R': m_last[1] = static_cast<long long>(v); break;
                case 'C': m_last[2] = static_cast<long long>(v); break;
                }
                ++m_reports;
            }
            m_line.clear();
        }
        return true;
    }

    // Kills the child and collects every report it made before dying.
    // Returns the exit status.
    int killAndDrain()
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        while (pump(1000)) {
        }
        return status;
    }

    bool ready() const { return m_ready; }
    long long last(int store) const { return m_last[store]; }
    long long reports() const { return m_reports; }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_line;
    bool m_ready = false;
    long long m_last[3] = {-1, -1, -1};
    long long m_reports = 0;
};

const char* const kStoreNames[3] = {"ini", "registry", "scrambled file"};

class CrashSafety : public ::testing::Test {
protected:
    void TearDown() override { SetRegistryUserStore(""); }

    // The version found in a store: -1 when it holds none yet, -2 when what
    // it holds is damaged.
    long long version(int store)
    {
        switch (store) {
        case 0: {
            if (!std::filesystem::exists(m_ini))
                return -1;
            const std::string v = GetInifileString("S", "v", m_ini.c_str());
            return crashpayload::check(v, crashpayload::kIniLen) >= 0 ? crashpayload::check(v, crashpayload::kIniLen)
                                                                       : -2;
        }
        case 1: {
            SetRegistryUserStore(m_dir.file("registry.db"));
            std::string v;
            const unsigned rc = GetRegKey("HKEY_CURRENT_USER\\Software\\Crash\\v", v);
            if (rc == 2)
                return -1;
            if (rc != 0) {
                ADD_FAILURE() << "registry read gave " << rc;
                return -2;
            }
            const long long n = crashpayload::check(v, crashpayload::kRegLen);
            return n >= 0 ? n : -2;
        }
        default: {
            if (!std::filesystem::exists(m_crypt))
                return -1;
            VLCryptFileDevice dev("crash-test-key");
            if (!dev.Open(m_crypt, VELLORA::VLFile::OPEN_READ))
                return -2;
            std::string data(static_cast<std::size_t>(dev.GetSize()), '\0');
            if (dev.ReadData(&data[0], static_cast<int>(data.size())) != static_cast<int>(data.size()))
                return -2;
            const long long n = crashpayload::check(data, crashpayload::kCryptLen);
            return n >= 0 ? n : -2;
        }
        }
    }

    vltest::TempDir m_dir;
    std::string m_ini = m_dir.file("store.ini");
    std::string m_crypt = m_dir.file("store.vle");
};

TEST_F(CrashSafety, EveryStoreHoldsTheOldOrTheNewVersionAfterSigkill)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayMs(5, 50);

    long long prev[3] = {-1, -1, -1};
    long long writes = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        long long next = 0;
        for (long long p : prev)
            next = std::max(next, p + 1);
        Writer w(m_dir.path(), static_cast<unsigned long long>(next));
        ASSERT_TRUE(w.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!w.ready() && std::chrono::steady_clock::now() < deadline)
            ASSERT_TRUE(w.pump(100)) << "the writer died before it was ready";
        ASSERT_TRUE(w.ready());

        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs(rng));
        while (std::chrono::steady_clock::now() < killAt)
            w.pump(1);
        const int status = w.killAndDrain();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself, status " << status;
        writes += w.reports() - 1;

        for (int s = 0; s < 3; ++s) {
            const long long got = version(s);
            const long long old = w.last(s) >= 0 ? w.last(s) : prev[s];
            const long long fresh = w.last(s) >= 0 ? w.last(s) + 1 : next;
            EXPECT_TRUE(got == old || got == fresh)
                << kStoreNames[s] << " holds version " << got << ", expected " << old << " or " << fresh;
            prev[s] = got < 0 ? prev[s] : got;
        }
        if (HasFailure())
            break;
    }
    // How many writes completed shows whether the kills landed among writes;
    // on a very slow disk they may all land inside the first one, which is
    // still a valid run.
    std::printf("crash safety: %lld completed writes over 20 kills\n", writes);

    // The stores take new writes after the kills, and the next ini write
    // clears the temporary files killed writers left behind.
    ASSERT_TRUE(SetInifileString("S", "after", "1", m_ini.c_str()));
    EXPECT_EQ(GetInifileString("S", "after", m_ini.c_str()), "1");
    EXPECT_GE(version(0), 0);
    ASSERT_EQ(SetRegKey("HKEY_CURRENT_USER\\Software\\Crash\\after", 1u), 0u);
    std::vector<std::string> stray;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".store.ini.tmp.", 0) == 0)
            stray.push_back(name);
    }
    EXPECT_TRUE(stray.empty()) << stray.size() << " temporary ini files left, first " << stray.front();
}

} // namespace
#endif
