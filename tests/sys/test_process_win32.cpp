// Windows only: what CreateProcessW hands the child.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "VLTestSupport.h"
#include "vlcommon/sys/VLProcess.h"

TEST(RunProcessWindows, ShowCmdBecomesTheChildsShowState)
{
    const std::string line = "\"" + vltest::helperPath("child") + "\" showstate";
    for (int show : {SW_HIDE, SW_SHOWMINNOACTIVE, SW_SHOWNORMAL}) {
        int code = -1;
        ASSERT_EQ(RunAndWaitForExeResult(code, line.c_str(), show, false), 0);
        EXPECT_EQ(code, show);
    }
}
