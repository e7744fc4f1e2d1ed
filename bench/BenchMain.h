// main() for benchmarks that need the library started (and, when Qt is the
// peer, a QCoreApplication): use VLB_MAIN_WITH_LIBRARY() once per program.
#pragma once

#include <benchmark/benchmark.h>

#include <vlcommon/frame/VLCommon.h>

#ifdef VLB_HAVE_QT
#include <QCoreApplication>
#define VLB_QT_APPLICATION(argc, argv) QCoreApplication vlbApp(argc, argv)
#else
#define VLB_QT_APPLICATION(argc, argv) (void)0
#endif

#define VLB_MAIN_WITH_LIBRARY()                                                                                        \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        VLB_QT_APPLICATION(argc, argv);                                                                                \
        VELLORA::InitVLCommon();                                                                                       \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        VELLORA::UninitVLCommon();                                                                                     \
        return 0;                                                                                                      \
    }
