#include "platform/VLUrlSplit.h"

#include <memory>

#include <curl/curl.h>

namespace VELLORA {
namespace platform {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

// One part of the parsed URL; false when the URL does not have it.
bool urlPart(CURLU* h, CURLUPart part, unsigned flags, std::string& out)
{
    char* text = nullptr;
    if (curl_url_get(h, part, &text, flags) != CURLUE_OK || !text)
        return false;
    out = text;
    curl_free(text);
    return true;
}

bool splitWithCurl(const std::string& url, UrlParts& parts);

} // namespace

bool splitUrl(const std::string& url, UrlParts& parts)
{
    // A thread splits the same URL again and again (a manager's requests to
    // its server): the last answer is kept.
    thread_local std::string lastUrl;
    thread_local UrlParts lastParts;
    thread_local bool lastOk = false;
    if (!lastUrl.empty() && url == lastUrl) {
        if (lastOk)
            parts = lastParts;
        return lastOk;
    }
    UrlParts r;
    lastOk = splitWithCurl(url, r);
    lastUrl = url;
    lastParts = r;
    if (lastOk)
        parts = std::move(r);
    return lastOk;
}

namespace {

bool splitWithCurl(const std::string& url, UrlParts& parts)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> h(curl_url());
    if (!h)
        return false;
    if (curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
        return false;
    UrlParts r;
    if (!urlPart(h.get(), CURLUPART_SCHEME, 0, r.scheme) || !urlPart(h.get(), CURLUPART_HOST, 0, r.host))
        return false;
    r.hasPort = urlPart(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, r.port);
    urlPart(h.get(), CURLUPART_USER, CURLU_URLDECODE, r.user);
    urlPart(h.get(), CURLUPART_PASSWORD, CURLU_URLDECODE, r.password);
    r.hasPath = urlPart(h.get(), CURLUPART_PATH, 0, r.path);
    r.hasQuery = urlPart(h.get(), CURLUPART_QUERY, 0, r.query);
    r.hasFragment = urlPart(h.get(), CURLUPART_FRAGMENT, 0, r.fragment);
    parts = std::move(r);
    return true;
}

} // namespace

} // namespace platform
} // namespace VELLORA
