// A status poller: a worker thread polls a web service on a timer and keeps
// the latest answer in an ini file.
//
//   status_poller <servers> <ini file> [polls]
//
// servers is the list the default HTTP manager selects from ("host:port;...");
// each poll asks the selected server for /api/status and reads the JSON
// answer's nested fields. After `polls` answers (3 by default) the results are
// written to the ini file's [status] section in one batch and the program
// ends; it prints what it wrote.
//
// Threads: the main thread runs the library's loop, owns the default HTTP
// manager and selects the server. The worker sends its requests through its
// own manager, getThreadHttpMgr(), which shares that selection; the answers
// come back on the worker, which polls, parses and writes the file alone.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <vlcommon/vlcommon.h>

using namespace VELLORA;

namespace {

// What one answer said.
struct Status {
    bool ok = false;
    std::string state;
    int cpu = 0;
    std::string firstService;
    std::string error;
};

// The worker's thread object: built on the worker with the arguments of
// createThread, polls on its timer, collects the answers.
class Poller : public VLMsgObj {
public:
    Poller(std::string iniFile, int polls)
        : VLMsgObj("poller"), m_mgr(getThreadHttpMgr()), m_iniFile(std::move(iniFile)), m_polls(polls)
    {
        // The timer keeps the lambda; it runs here, on the worker.
        if (m_mgr)
            m_timer.start(100, this, [this] { poll(); });
    }
    ~Poller() override
    {
        // Requests still out die uncalled with this object.
        if (m_mgr)
            m_mgr->cancelHttpReq(std::string("status-") + std::to_string(m_sent));
    }
    bool ready() const { return m_mgr != nullptr; }

private:
    void poll()
    {
        if (m_inFlight)
            return; // one request at a time
        m_inFlight = true;
        const std::string id = "status-" + std::to_string(++m_sent);
        // Sent to the server the main thread's selection picked; the answer
        // comes back here, on the worker.
        m_mgr->httpSubUrlReq(id, [this](const VLHttpResult& r) { answered(parse(r)); }, "/api/status");
    }

    static Status parse(const VLHttpResult& r)
    {
        Status s;
        if (!r.ok) {
            s.error = r.errorText;
            return s;
        }
        const ReadParamsUnion json(std::string(r.body.constData(), static_cast<std::size_t>(r.body.size())));
        if (!json.isValid() || !json.has("Data")) {
            s.error = "not a status answer";
            return s;
        }
        s.ok = true;
        s.state = json.valueAt("/Data/state").toString();
        s.cpu = json.valueAt("/Data/load/cpu").toInt();
        s.firstService = json.valueAt("/Data/services/0/name").toString();
        return s;
    }

    void answered(const Status& s)
    {
        m_inFlight = false;
        if (!s.ok) {
            std::fprintf(stderr, "poll failed: %s\n", s.error.c_str());
            ++m_failures;
        } else {
            m_last = s;
            ++m_answers;
        }
        if (m_answers + m_failures < m_polls)
            return;
        m_timer.stop();
        // All keys in one rewrite of the file.
        const bool written = SetInifileStrings("status",
                                               {{"state", m_last.state},
                                                {"cpu", std::to_string(m_last.cpu)},
                                                {"service", m_last.firstService},
                                                {"answers", std::to_string(m_answers)},
                                                {"failures", std::to_string(m_failures)}},
                                               m_iniFile.c_str());
        VLQuitMessageLoop(written && m_answers == m_polls ? 0 : 1);
    }

    VLHttpMgr* m_mgr;
    std::string m_iniFile;
    int m_polls;
    VLTimer m_timer;
    bool m_inFlight = false;
    int m_sent = 0;
    int m_answers = 0;
    int m_failures = 0;
    Status m_last;
};

// Cancels what is still pending when it goes: also safe after the library
// stopped, where getDefHttpMgr() would throw from a destructor.
struct PendingGuard {
    ~PendingGuard()
    {
        if (VLHttpMgr* mgr = findDefHttpMgr())
            mgr->clear();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: status_poller <servers> <ini file> [polls]\n");
        return 2;
    }
    const std::string servers = argv[1];
    const std::string iniFile = argv[2];
    const int polls = argc > 3 ? std::atoi(argv[3]) : 3;

    // Warnings and errors of the library on stderr; its debug lines are many.
    static VLStderrLogger logger(VLSDK_LOG_WARNING);
    SetVLCommonLogger(&logger);

    PendingGuard guard; // destroyed after the scope below: finds no manager
    VLCommonScope vlcommon;
    VLHttpMgr* mgr = findDefHttpMgr();
    mgr->selectHttpServers(servers, false, false);

    VLThread* worker = VLThread::createThread<Poller>("poller", iniFile, polls);
    if (!worker || !static_cast<Poller*>(worker->getThreadObj())->ready())
        return 1;

    // A watchdog on the main thread: give up if the service never answers.
    VLMsgObj mainObj("main");
    VLTimer::singleShot(30000, &mainObj, [] {
        std::fprintf(stderr, "no answers in time\n");
        VLQuitMessageLoop(3);
    });

    const int code = VLRunMessageLoop();
    delete worker; // stops and joins the worker

    std::map<std::string, std::string> written;
    GetIniFileSection(iniFile.c_str(), "status", written);
    for (const auto& kv : written)
        std::printf("%s=%s\n", kv.first.c_str(), kv.second.c_str());
    std::printf("status poller: %s\n", code == 0 ? "ok" : "FAILED");
    return code;
}
