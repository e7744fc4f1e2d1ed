/*
 * Holds the platform-independent part of ChildProcess: cleanup on destruction, kill as terminate
 * followed by an unlimited wait, and a one-shot run.
 */
#include "ChildProcess.h"

namespace vlweb {

ChildProcess::~ChildProcess()
{
    if (running())
        kill();
}

void ChildProcess::kill(int* exitCode)
{
    if (!running())
        return;
    terminate();
    wait(-1, exitCode);
}

int ChildProcess::run(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::uintptr_t>& passOn)
{
    ChildProcess child;
    int code = -1;
    // A child that cannot be waited for also gives -1.
    if (!child.start(program, args, passOn) || !child.wait(-1, &code))
        return -1;
    return code;
}

} // namespace vlweb
