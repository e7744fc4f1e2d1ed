#include "vlcommon/msg/VLObj.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "vlcommon/frame/VLlogger.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

VLObj::VLObj(const char* name) : m_ownerThreadId(GetNactiveCurrentThreadID())
{
    if (name)
        m_name = name;
}

VLObj::~VLObj()
{
    objThreadCheck("VELLORA::VLObj::~VLObj");
}

const char* VLObj::getObjName() const
{
    if (m_name.empty()) {
        // The dynamic type's name in the form hosts know: "class NS::Name".
        const char* mangled = typeid(*this).name();
        int status = 0;
        char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        m_name = std::string("class ") + (status == 0 && plain ? plain : mangled);
        std::free(plain);
    }
    return m_name.c_str();
}

void VLObj::setObjName(const char* name)
{
    objThreadCheck("VELLORA::VLObj::setObjName");
    m_name = name ? name : "";
}

VLVariant VLObj::property(const char* name)
{
    if (!name)
        return VLVariant();
    objThreadCheck("VELLORA::VLObj::property");
    auto it = m_properties.find(name);
    return it == m_properties.end() ? VLVariant() : it->second;
}

void VLObj::setProperty(const char* name, const VLVariant& value)
{
    if (!name)
        return;
    objThreadCheck("VELLORA::VLObj::setProperty");
    m_properties[name] = value;
}

void VLObj::objThreadCheck(const char* where) const
{
    int cur = GetNactiveCurrentThreadID();
    if (cur == m_ownerThreadId)
        return;
    VLSDKCommonLog(VLSDK_LOG_ERROR, "VLObj", "VLObj:%p(%s) thread mismatch(owner:%d, cur:%d), %s!",
                   static_cast<const void*>(this), getObjName(), m_ownerThreadId, cur, where ? where : "");
}

} // namespace VELLORA
