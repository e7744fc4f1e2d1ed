// Not part of the public interface.
//
// What a selector has chosen, readable from any thread: the selector
// publishes it on its own thread after each change, and the managers of other
// threads send their sub-URL requests by it (getThreadHttpMgr). It outlives
// its selector; once the selector is gone, requests to select do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace VELLORA {

class VLHttpSvrSelect;

class HttpSelectionShare {
public:
    // The selection as its selector last published it.
    struct State {
        std::string svrs;
        bool bHttps = false;
        bool selecting = false;
        std::string selectedSvr;
        std::string selectedDomain; // the entry selectedSvr was resolved from; empty when none
        int apiVersion = 0;
        std::int64_t svrTime = 0;
        std::int64_t svrTimeTick = 0;

        // The selected server's URL for subUrl (see makeUrlForSelectedSvr).
        std::string urlFor(const std::string& subUrl) const;
        // The address requests to urlFor() connect to; empty: the URL's host.
        std::string connectAddress() const;
        // The server's clock now (see getSvrTimestamp).
        std::int64_t timestamp() const;
    };

    explicit HttpSelectionShare(VLHttpSvrSelect* selector) : m_selector(selector) {}

    State state() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }
    // The selector's thread, after each change.
    void publish(const State& s)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = s;
    }
    // Runs fn(selector) on the selector's thread; false (fn dropped) once the
    // selector is gone. Any thread.
    bool onSelector(std::function<void(VLHttpSvrSelect&)> fn);
    // The selector's destructor.
    void detach()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_selector = nullptr;
    }

private:
    mutable std::mutex m_mutex;
    State m_state;
    VLHttpSvrSelect* m_selector; // null once destroyed
};

} // namespace VELLORA
