#include "platform/VLRandom.h"

#include <cerrno>

#include <sys/random.h>

namespace VELLORA {
namespace platform {

bool randomBytes(void* buf, std::size_t len)
{
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < len) {
        const ssize_t r = getrandom(p + got, len - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace platform
} // namespace VELLORA
