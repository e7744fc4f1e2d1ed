#include "platform/VLLargeStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace VELLORA {
namespace platform {

namespace {

void* callFunction(void* arg)
{
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

} // namespace

bool runOnLargeStack(std::size_t stackBytes, const std::function<void()>& fn)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (stackBytes + page - 1) / page * page;
    // MAP_NORESERVE: the pages below the depth actually reached are never
    // touched, so a huge reservation costs address space only.
    void* mem = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return false;
    mprotect(mem, page, PROT_NONE); // guard page below the stack
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, static_cast<char*>(mem) + page, size);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, callFunction, const_cast<std::function<void()>*>(&fn));
    pthread_attr_destroy(&attr);
    if (rc == 0)
        pthread_join(thread, nullptr);
    munmap(mem, size + page);
    return rc == 0;
}

} // namespace platform
} // namespace VELLORA
