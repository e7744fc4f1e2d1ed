// The whole public interface of VLCommon in one include.
#pragma once

// frame: start and stop, logging
#include "vlcommon/frame/VLExport.h"
#include "vlcommon/frame/VLVersion.h"
#include "vlcommon/frame/VLBuildInfo.h"
#include "vlcommon/frame/VLlogger.h"
#include "vlcommon/frame/VLFunctionLogger.h"
#include "vlcommon/frame/VLCommon.h"
#include "vlcommon/frame/VLCommonScope.h"

// core: byte arrays
#include "vlcommon/core/VLByteArray.h"

// core: strings and text encodings
#include "vlcommon/core/stdstring.h"

// core: variants
#include "vlcommon/core/VLVariant.h"
#include "vlcommon/core/VLVariantMap.h"

// core: data stream and JSON
#include "vlcommon/core/VLDataStream.h"
#include "vlcommon/core/VLJson.h"
#include "vlcommon/core/ReadParamsUnion.h"
#include "vlcommon/core/WriteParamsUnion.h"

// msg: synchronisation and shared memory
#include "vlcommon/msg/VLSemaphore.h"
#include "vlcommon/msg/VLOrderLocker.h"
#include "vlcommon/msg/WfirstRWLock.h"
#include "vlcommon/msg/CProcessLock.h"
#include "vlcommon/msg/VLSharedMemory.h"

// msg: message objects, queues, threads
#include "vlcommon/msg/VLMsg.h"
#include "vlcommon/msg/VLObj.h"
#include "vlcommon/msg/VLMsgObj.h"
#include "vlcommon/msg/VLMsgWnd.h"
#include "vlcommon/msg/VLThreadMsgQueue.h"
#include "vlcommon/msg/VLThread.h"
#include "vlcommon/msg/VLMessageLoop.h"

// msg: timers and rate control
#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/msg/VLSpeedControl.h"
#include "vlcommon/msg/VLTimeMeter.h"

// net: DNS, HTTP session and request
#include "vlcommon/net/VLNetUtils.h"
#include "vlcommon/net/VLNetworkProxy.h"
#include "vlcommon/net/VLDNSExplainService.h"
#include "vlcommon/net/VLHttpSession.h"
#include "vlcommon/net/VLHttp.h"

// net: HTTP manager and server selection
#include "vlcommon/net/VLHttpResult.h"
#include "vlcommon/net/VLHttpMgr.h"
#include "vlcommon/net/VLHttpSvrSelect.h"

// storage: files and encrypted files
#include "vlcommon/storage/VLFile.h"
#include "vlcommon/storage/VLCryptFileDevice.h"

// storage: ini, registry, compression
#include "vlcommon/storage/VLIniFile.h"
#include "vlcommon/storage/VLRegistry.h"
#include "vlcommon/storage/VLZlib.h"

// crypto: hashes and Base64
#include "vlcommon/crypto/VLMD5.h"
#include "vlcommon/crypto/CSHA1.h"
#include "vlcommon/crypto/CSHA256.h"
#include "vlcommon/crypto/VLHMAC_SHA1.h"
#include "vlcommon/crypto/VLBase64.h"

// app: command line and start parameters
#include "vlcommon/app/VLCmdParamDeal.h"
#include "vlcommon/app/VLMTCmdLineAnalyse.h"
#include "vlcommon/app/VLAppParameter.h"

// sys: clock, thread identity, sleep
#include "vlcommon/sys/VLClock.h"

// sys: system information and processes
#include "vlcommon/sys/VLSysInfo.h"
#include "vlcommon/sys/CCpuUsage.h"
#include "vlcommon/sys/VLProcess.h"
