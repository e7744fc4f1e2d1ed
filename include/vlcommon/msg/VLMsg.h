// A message: serial number, id, two 64-bit parameters and a map of further
// named values. It travels as std::shared_ptr<VLMsg>, may sit in several
// queues at once, and is never changed after it has been sent.
#pragma once

#include <cstdint>
#include <memory>

#include "vlcommon/core/VLVariant.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Reserved message ids.
constexpr int VLMSG_OBJ_DESTROYED = -1000; // param1: owner VLThread*, param2: the object's address
constexpr int VLMSG_TIMER_EXPIRED = -998;  // param1: the timer id

// One message: serial number, id, two 64-bit parameters and a map of named values.
class VLCOMMON_EXPORT VLMsg {
public:
    // Takes its serial number from getMsgSN.
    explicit VLMsg(int msgID, std::int64_t param1 = 0, std::int64_t param2 = 0);
    // The same with a copy of varMap.
    VLMsg(int msgID, std::int64_t param1, std::int64_t param2, const VLVariantMap& varMap);
    virtual ~VLMsg();

    int sn;                // serial number, unique in the process until it wraps
    int msgID;             // what the message means; negative ids are reserved
    std::int64_t param1;   // first parameter; its meaning depends on msgID
    std::int64_t param2;   // second parameter; its meaning depends on msgID
    VLVariantMap varMap;   // further named values; the library's messages use "_var"
};

// The form in which messages travel: shared by every queue that holds one.
using VLMsgPtr = std::shared_ptr<VLMsg>;

} // namespace VELLORA
