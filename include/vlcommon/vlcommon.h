// The whole public interface of VLCommon in one include.
#pragma once

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/frame/VLVersion.h"
#include "vlcommon/frame/VLBuildInfo.h"
#include "vlcommon/frame/VLlogger.h"
#include "vlcommon/frame/VLCommon.h"

#include "vlcommon/sys/VLClock.h"

#include "vlcommon/msg/VLSemaphore.h"
#include "vlcommon/msg/VLOrderLocker.h"
#include "vlcommon/msg/WfirstRWLock.h"
