#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

#include "../msg/MsgTestUtil.h"
#include "LocalWebService.h"
#include "VLTestSupport.h"
#include "sys/CCpuUsage_p.h"

using namespace VELLORA;

namespace {

// Records the raw arguments the library hands to a logger.
class RawLogger : public VLlogger {
public:
    void writeLog(VLSDK_LOG_LEVEL_DEF l, const char* m, const char* f, va_list args) override
    {
        level = l;
        module = m;
        format = f;
        firstInt = va_arg(args, int);
        ++calls;
    }
    int calls = 0;
    int level = -1;
    std::string module;
    const char* format = nullptr;
    int firstInt = 0;
};

// Remembers the status code of the one request it waits for.
class StatusCallback : public VLHttpMgrCallBack {
public:
    void httpRsp(const std::string&, int code, const VLByteArray&, const VLVariantMap&) override { status = code; }
    void httpErr(const std::string&, unsigned long err, const VLByteArray&, const VLVariantMap&) override
    {
        status = -static_cast<int>(err);
    }
    int status = 0;
};

std::atomic<int> g_timerFired{0};

// The timer thread fires, both HTTP managers answer a request through the
// main-thread queue, and the CPU sampler ticks.
void expectServicesRun(const vlweb::LocalWebService& web)
{
    g_timerFired = 0;
    ASSERT_TRUE(StartVLTimer(MakeTimerID(), 10, true, [](int, int, int) { g_timerFired = 1; }, 0, 0));
    EXPECT_TRUE(vltest::waitUntil([] { return g_timerFired.load() == 1; }, 10000));
    for (VLHttpMgr* mgr : {&getDefHttpMgr(), &getMeetingHttpMgr()}) {
        StatusCallback cb;
        ASSERT_TRUE(mgr->httpUrlReq("life", &cb, "http://" + web.hostPort() + "/x", VLByteArray(), VLVariantMap()));
        EXPECT_TRUE(msgtest::pumpUntil([&] { return cb.status != 0; }, 20000));
        EXPECT_EQ(cb.status, 200);
    }
    const std::uint64_t ticks = cpuSamplerTicks();
    EXPECT_TRUE(vltest::waitUntil([&] { return cpuSamplerTicks() > ticks; }, 10000));
}

} // namespace

TEST(MsgSerial, FirstCallOfAProcessIsOneThenCountsUp)
{
    // Each test runs in its own process, so this is the process's first call.
    EXPECT_EQ(getMsgSN(), 1);
    EXPECT_EQ(getMsgSN(), 2);
}

TEST(MsgSerial, ConcurrentCallsNeverRepeat)
{
    constexpr int kThreads = 4, kPerThread = 2500;
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&got, t] {
            for (int i = 0; i < kPerThread; ++i)
                got[t].push_back(getMsgSN());
        });
    }
    for (auto& th : threads)
        th.join();
    std::set<int> all;
    for (auto& v : got)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(Logging, DebugLineReachesLoggerUnchanged)
{
    RawLogger logger;
    SetVLCommonLogger(&logger);
    static const char kFormat[] = "value %d";
    VLOutPutDebug(kFormat, 1234);
    SetVLCommonLogger(nullptr);

    EXPECT_EQ(logger.calls, 1);
    EXPECT_EQ(logger.level, 0);
    EXPECT_EQ(logger.module, "VLDebug");
    EXPECT_EQ(logger.format, kFormat); // the same pointer, not a copy
    EXPECT_EQ(logger.firstInt, 1234);
}

TEST(Logging, CommonLogPassesLevelModuleAndArguments)
{
    vltest::CapturingLogger logger;
    VLSDKCommonLog(VLSDK_LOG_ERROR, "VLObj", "thread %d vs %s", 7, "x");
    auto lines = logger.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[0].module, "VLObj");
    EXPECT_EQ(lines[0].text, "thread 7 vs x");
}

TEST(Logging, WithoutLoggerNothingHappens)
{
    SetVLCommonLogger(nullptr);
    VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "%s", "dropped");
    VLOutPutDebug("%d", 1);
    EXPECT_EQ(GetVLCommonLogger(), nullptr);
}

TEST(Logging, StderrLoggerWritesOneLinePerCall)
{
    const std::string text = vltest::captureStderr([] {
        VLStderrLogger logger(VLSDK_LOG_INFO);
        SetVLCommonLogger(&logger);
        VLOutPutDebug("dropped below the minimum level");
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "ping %s failed", "a.example");
        VLSDKCommonLog(VLSDK_LOG_ERROR, "VLObj", "own line end\n");
        logger.setMinLevel(VLSDK_LOG_ERROR);
        EXPECT_EQ(logger.minLevel(), VLSDK_LOG_ERROR);
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "dropped by the raised filter");
        logger.setMinLevel(VLSDK_LOG_DEBUG);
        VLOutPutDebug("kept after lowering it");
        SetVLCommonLogger(nullptr);
    });
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size() - 1;
        lines.push_back(text.substr(start, end - start + 1));
    }
    ASSERT_EQ(lines.size(), 3u);
    std::string tid = "[" + std::to_string(GetNactiveCurrentThreadID()) + "]";
    EXPECT_NE(lines[0].find(" 2 http " + tid + " ping a.example failed\n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" 3 VLObj " + tid + " own line end\n"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" 0 VLDebug " + tid + " kept after lowering it\n"), std::string::npos) << lines[2];
}

TEST(Logging, FunctionLoggerHandsFormattedLinesToTheSinkOnTheLoggingThread)
{
    struct Line {
        int level;
        std::string module;
        std::string text;
        int thread;
    };
    std::mutex mutex;
    std::vector<Line> lines;
    VLFunctionLogger logger(
        [&](VLSDK_LOG_LEVEL_DEF level, const char* module, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(Line{level, module, text, GetNactiveCurrentThreadID()});
        },
        VLSDK_LOG_INFO);
    SetVLCommonLogger(&logger);
    VLOutPutDebug("below the level");
    const std::string longText(5000, 'x');
    VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "%s|%d", longText.c_str(), 42);
    VLSDKCommonLog(VLSDK_LOG_ERROR, nullptr, "no module");
    VLSDKCommonLog(VLSDK_LOG_ERROR, "m", nullptr);
    int otherThread = 0;
    std::thread t([&] {
        otherThread = GetNactiveCurrentThreadID();
        VLSDKCommonLog(VLSDK_LOG_WARNING, "worker", "from %s", "a thread");
    });
    t.join();
    logger.setMinLevel(VLSDK_LOG_DEBUG);
    VLOutPutDebug("now kept");
    SetVLCommonLogger(nullptr);

    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, VLSDK_LOG_WARNING);
    EXPECT_EQ(lines[0].module, "http");
    EXPECT_EQ(lines[0].text, longText + "|42") << "untruncated, no line end added";
    EXPECT_EQ(lines[0].thread, GetNactiveCurrentThreadID());
    EXPECT_EQ(lines[1].module, "-");
    EXPECT_EQ(lines[1].text, "no module");
    EXPECT_EQ(lines[2].text, "from a thread");
    EXPECT_EQ(lines[2].thread, otherThread);
    EXPECT_EQ(lines[3].text, "now kept");

    VLFunctionLogger empty(nullptr);
    SetVLCommonLogger(&empty);
    VLOutPutDebug("an empty sink drops it"); // must not throw bad_function_call
    SetVLCommonLogger(nullptr);
}

TEST(Lifecycle, NestedStartsCountAndUnbalancedStopIsHarmless)
{
    EXPECT_FALSE(IsVLCommonStarted());
    UninitVLCommon(); // without a start: nothing, and the count stays at 0
    EXPECT_FALSE(IsVLCommonStarted());

    InitVLCommon();
    InitVLCommon();
    EXPECT_TRUE(IsVLCommonStarted());
    UninitVLCommon();
    EXPECT_TRUE(IsVLCommonStarted());
    UninitVLCommon();
    EXPECT_FALSE(IsVLCommonStarted());

    // A complete stop can be followed by a fresh start.
    InitVLCommon();
    EXPECT_TRUE(IsVLCommonStarted());
    UninitVLCommon();
    EXPECT_FALSE(IsVLCommonStarted());
}

TEST(Lifecycle, ServicesRunAfterNestedStopsAndAfterAFullRestart)
{
    vlweb::LocalWebService web([](const vlweb::Request&) {
        vlweb::Response r;
        r.body = "{}";
        return r;
    });
    ASSERT_TRUE(web.start());
    {
        SCOPED_TRACE("nested");
        InitVLCommon();
        InitVLCommon();
        UninitVLCommon();
        expectServicesRun(web);
        UninitVLCommon();
    }
    EXPECT_THROW(getDefHttpMgr(), std::logic_error);
    {
        SCOPED_TRACE("restarted");
        InitVLCommon();
        expectServicesRun(web);
        UninitVLCommon();
    }
}

TEST(Lifecycle, SettingsSurviveAStop)
{
    SetVLTestMode(1);
    InitVLCommon();
    UninitVLCommon();
    EXPECT_EQ(GetVLTestMode(), 1);
    SetVLTestMode(0);
}

TEST(BuildInfo, VersionMatchesHeaders)
{
    EXPECT_STREQ(VLCommonVersion(), VLCOMMON_VERSION_STRING);
    EXPECT_NE(std::string(VLCommonBuildType()), "");
}
