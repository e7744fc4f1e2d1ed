#include "vlcommon/msg/VLMsg.h"

#include "vlcommon/frame/VLCommon.h"

namespace VELLORA {

VLMsg::VLMsg(int id, std::int64_t p1, std::int64_t p2) : sn(getMsgSN()), msgID(id), param1(p1), param2(p2) {}

VLMsg::VLMsg(int id, std::int64_t p1, std::int64_t p2, const VLVariantMap& map)
    : sn(getMsgSN()), msgID(id), param1(p1), param2(p2), varMap(map)
{
}

VLMsg::~VLMsg() = default;

} // namespace VELLORA
