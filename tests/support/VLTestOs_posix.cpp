#include "VLTestOs.h"

#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace vltest {

unsigned long processId()
{
    return static_cast<unsigned long>(::getpid());
}

std::string executableDir()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::string();
    std::string dir(self, static_cast<size_t>(n));
    dir.resize(dir.rfind('/'));
    return dir;
}

bool inheritedHandleOpen(const std::string& id)
{
    return crtDescriptorOpen(std::atoi(id.c_str()));
}

int startupShowState()
{
    return -1;
}

bool crtDescriptorOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace vltest
