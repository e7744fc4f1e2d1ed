// vltool: a command-line front end to the library.
#include <cstdio>
#include <cstring>

#include <vlcommon/vlcommon.h>

namespace {

int describe()
{
    std::printf("VLCommon %s (%s build)\n", VELLORA::VLCommonVersion(), VELLORA::VLCommonBuildType());
    std::printf("The base library of the video-meeting client SDK:\n");
    std::printf("  frame    library start/stop, logging hook, message serial numbers\n");
    std::printf("  core     shared byte arrays, variants, data stream, JSON mapping, text encodings\n");
    std::printf("  msg      thread-owned message objects, queues, worker threads, timers, locks, shared memory\n");
    std::printf("  net      asynchronous HTTP client, request manager, server selection, DNS service\n");
    std::printf("  storage  plain and encrypted files, ini files, registry store, zlib\n");
    std::printf("  crypto   MD5, SHA-1, SHA-256, HMAC-SHA1, Base64\n");
    std::printf("  app      the client's command-line codec and start parameters\n");
    std::printf("  sys      clock, system information, processes\n");

    VELLORA::VLStderrLogger logger;
    VELLORA::SetVLCommonLogger(&logger);
    VELLORA::InitVLCommon();
    std::printf("started; monotonic clock %lld ms, thread %d\n",
                static_cast<long long>(VELLORA::GetTickCount_64()), VELLORA::GetNactiveCurrentThreadID());
    VELLORA::UninitVLCommon();
    VELLORA::SetVLCommonLogger(nullptr);
    return 0;
}

void usage()
{
    std::printf("usage: vltool [about]\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "about") == 0)
        return describe();
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        usage();
        return 0;
    }
    std::fprintf(stderr, "vltool: unknown command '%s'\n", argv[1]);
    usage();
    return 2;
}
