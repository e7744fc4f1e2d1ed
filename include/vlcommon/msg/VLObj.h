// Base of every object with thread affinity: the object belongs to the
// thread that constructed it (its owner thread); a name and a property map.
#pragma once

#include <string>

#include "vlcommon/core/VLVariant.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Base of objects with thread affinity: owner thread, name and properties.
class VLCOMMON_EXPORT VLObj {
public:
    // Records the calling thread as the owner thread; copies the name if any.
    explicit VLObj(const char* name = nullptr);
    virtual ~VLObj();
    VLObj(const VLObj&) = delete;
    VLObj& operator=(const VLObj&) = delete;

    // The name; an unnamed object first takes the name of its dynamic type
    // ("class VELLORA::VLTimer") and keeps it. Owner thread only.
    const char* getObjName() const;
    // Null or empty sets an empty name.
    void setObjName(const char* name);

    // The value stored under name; an empty variant for a missing key or a
    // null name. Owner thread only.
    VLVariant property(const char* name);
    // Stores value under name (null name: nothing). Owner thread only.
    void setProperty(const char* name, const VLVariant& value);

    // Kernel id of the owner thread.
    int getOwnerThreadID() const { return m_ownerThreadId; }

    // Logs (level 3, module "VLObj") when called from a thread other than the
    // owner thread; never refuses the operation.
    void objThreadCheck(const char* where) const;

private:
    int m_ownerThreadId;
    mutable std::string m_name;
    VLVariantMap m_properties;
};

} // namespace VELLORA
