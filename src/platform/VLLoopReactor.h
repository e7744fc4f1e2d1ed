// Not part of the public interface. POSIX only: implemented beside the native
// loop (VLNativeLoop_posix.cpp); a port whose loop hosts no descriptors has no
// counterpart, and nothing outside src/platform/ includes this header.
//
// The work a thread's native loop runs besides its messages: descriptors
// watched in the loop's epoll set and one deadline per client. The loop calls
// its clients between messages, on the thread itself, so that work driven
// from here (the HTTP transport's sockets, VLHttpTransport_curl.cpp) reaches
// the thread's objects without crossing a thread. Every call belongs to the
// thread that owns the loop.
#pragma once

#include <cstdint>
#include <memory>

namespace VELLORA {
namespace platform {

class LoopReactor {
public:
    // Readiness bits for watch() and onReady().
    enum : unsigned { Readable = 1, Writable = 2, Failed = 4 };

    // A user of the reactor.
    class Client {
    public:
        // fd is ready: a combination of Readable, Writable and Failed.
        virtual void onReady(int fd, unsigned events) = 0;
        // The deadline given to setDue has come; it is cleared before the call.
        virtual void onDue() = 0;

    protected:
        ~Client() = default;
    };

    // The calling thread's reactor, made with its native loop; null when the
    // thread has none (or its descriptors could not be made). It stays valid
    // while the caller holds it, also after the loop is gone (calls then do
    // nothing).
    static std::shared_ptr<LoopReactor> current();

    virtual ~LoopReactor() = default;

    // Watches fd for events (Readable, Writable or both), replacing an earlier
    // watch of it. False when the epoll set refuses the descriptor.
    virtual bool watch(int fd, unsigned events, Client* client) = 0;
    // Stops watching fd; unknown descriptors are ignored.
    virtual void unwatch(int fd) = 0;
    // The client's next deadline in milliseconds of the monotonic clock
    // (std::chrono::steady_clock); a negative value clears it.
    virtual void setDue(Client* client, std::int64_t dueMs) = 0;
    // Forgets the client: its descriptors and its deadline.
    virtual void removeClient(Client* client) = 0;
    // True while any descriptor is watched.
    virtual bool busy() const = 0;
};

} // namespace platform
} // namespace VELLORA
