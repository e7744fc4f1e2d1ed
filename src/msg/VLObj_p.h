// Not part of the public interface.
#pragma once

#include "vlcommon/msg/VLObj.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

// True on obj's owner thread; elsewhere logs the mismatch as objThreadCheck
// does (level 3, "thread mismatch") and gives false, for calls that refuse
// to run on a foreign thread.
inline bool onOwnerThread(const VLObj& obj, const char* where)
{
    if (GetNactiveCurrentThreadID() == obj.getOwnerThreadID())
        return true;
    obj.objThreadCheck(where);
    return false;
}

// True off obj's owner thread: the caller then carries its call there.
inline bool offOwnerThread(const VLObj& obj)
{
    return GetNactiveCurrentThreadID() != obj.getOwnerThreadID();
}

} // namespace VELLORA
