// The whole public interface of VLCommon in one include.
#pragma once

// frame: start and stop, logging
#include "vlcommon/frame/VLExport.h"
#include "vlcommon/frame/VLVersion.h"
#include "vlcommon/frame/VLBuildInfo.h"
#include "vlcommon/frame/VLlogger.h"
#include "vlcommon/frame/VLCommon.h"

// core: byte arrays

// core: strings and text encodings

// core: variants

// core: data stream and JSON

// msg: synchronisation and shared memory
#include "vlcommon/msg/VLSemaphore.h"
#include "vlcommon/msg/VLOrderLocker.h"
#include "vlcommon/msg/WfirstRWLock.h"
#include "vlcommon/msg/CProcessLock.h"
#include "vlcommon/msg/VLSharedMemory.h"

// msg: message objects, queues, threads

// msg: timers and rate control

// net: DNS, HTTP session and request

// net: HTTP manager and server selection

// storage: files and encrypted files

// storage: ini, registry, compression

// crypto: hashes and Base64

// app: command line and start parameters

// sys: clock, thread identity, sleep
#include "vlcommon/sys/VLClock.h"

// sys: system information and processes
#include "vlcommon/sys/VLSysInfo.h"
#include "vlcommon/sys/CCpuUsage.h"
#include "vlcommon/sys/VLProcess.h"
