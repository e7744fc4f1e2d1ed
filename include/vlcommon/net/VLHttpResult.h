// The outcome of one request of VLHttpMgr's callable form:
//
//   getDefHttpMgr().httpSubUrlReq("ping", [](const VLHttpResult& r) {
//       if (r.ok) use(r.body);
//       else log(r.errorText);
//   }, "/api/ping");
#pragma once

#include <string>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/core/VLVariant.h"

namespace VELLORA {

// What the callable of httpUrlReq / httpSubUrlReq receives, once per request.
struct VLHttpResult {
    // The request's command id.
    std::string cmdID;
    // True when a response arrived and its status is 2xx.
    bool ok = false;
    // The response's status code (any status); 0 when none arrived.
    int httpStatus = 0;
    // When no response arrived: the platform code (12002 for a time-out and
    // when no server could be selected); else 0.
    unsigned long error = 0;
    // Empty when ok. Otherwise what went wrong, in words: "timeout" (the
    // manager's or the request's own time-out, or the transport's), "no
    // server could be selected", "HTTP status 404" (with the status) for a
    // response outside 2xx, or a short text for the other codes.
    std::string errorText;
    // The response body (also for a status outside 2xx); empty without one.
    VLByteArray body;
    // As given with the request.
    VLVariantMap usrParams;
};

} // namespace VELLORA
