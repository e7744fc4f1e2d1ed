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
    std::string cmdID;        // the request's command id
    bool ok = false;          // a response arrived and its status is 2xx
    int httpStatus = 0;       // the response's status code (any status); 0 when none arrived
    unsigned long error = 0;  // when no response arrived: the platform code (12002 for a
                              // time-out and when no server could be selected); else 0
    // Empty when ok. Otherwise what went wrong, in words: "timeout" (the
    // manager's or the request's own time-out, or the transport's), "no
    // server could be selected", "HTTP status <n>" for a response outside
    // 2xx, or a short text for the other codes.
    std::string errorText;
    VLByteArray body;         // the response body (also for a status outside 2xx); empty without one
    VLVariantMap usrParams;   // as given with the request
};

} // namespace VELLORA
