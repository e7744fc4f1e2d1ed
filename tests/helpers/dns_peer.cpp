// A process for the DNS service tests that needs its own descriptor limit.
//   vlt_dns_peer    with RLIMIT_NOFILE at 256: 2,000 lookups of "localhost"
//                   all answer 0; with every descriptor taken, 50 lookups
//                   each answer once, with -1 or, when a worker of the
//                   previous round still runs and its lookup needs no new
//                   descriptor, with an address; with descriptors free
//                   again, 50 answer 0.
// Exit 0 when so, 2 to 4 for the phase that went wrong; an escaped exception
// or abort shows as 134, a hang as 142. POSIX only: Windows has no descriptor
// limit to lower.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <vlcommon/vlcommon.h>

#include "VLTestOs.h"

using namespace VELLORA;

namespace {

class Listener : public VLMsgObj {
public:
    Listener()
    {
        connect(&VLDNSExplainService::getInstanse(), VLDNSExplainService::MSG_EXPLAINED,
                new VLMsgHander<Listener>(&Listener::onAnswer));
    }
    void onAnswer(const VLMsgPtr& msg, const VLMsgObj*)
    {
        const VLVariantMap& m = msg->varMap;
        ++answers;
        if (msg->param1 == 0 && m["_ips"].toString().find("127.0.0.1") != std::string::npos)
            ++resolved;
        else if (msg->param1 == -1 && m["_ips"].toString().empty())
            ++failed;
    }
    // Asks n lookups and pumps until every answer came (or 60 s passed).
    void run(int n)
    {
        answers = resolved = failed = 0;
        for (int i = 0; i < n; ++i) {
            VLDNSExplainService::ExplainDat dat;
            dat.obj = this;
            dat.domain = "localhost";
            VLDNSExplainService::getInstanse().Explain(dat);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (answers < n && std::chrono::steady_clock::now() < deadline) {
            VLProcessPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    int answers = 0;
    int resolved = 0;
    int failed = 0;
};

} // namespace

int main()
{
    vltest::exitAfter(200, 142);
    const rlimit limit{256, 256};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    InitVLCommon();
    int rc = 0;
    {
        Listener l;
        l.run(2000);
        if (l.resolved != 2000)
            rc = 2;

        std::vector<int> taken;
        for (int fd; taken.size() < 256 && (fd = dup(0)) >= 0;)
            taken.push_back(fd);
        l.run(50);
        for (int fd : taken)
            close(fd);
        if (rc == 0 && (l.answers != 50 || l.failed + l.resolved != 50))
            rc = 3;

        l.run(50);
        if (rc == 0 && l.resolved != 50)
            rc = 4;
    }
    UninitVLCommon();
    return rc;
}
