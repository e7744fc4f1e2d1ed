/*
 * Checks the per-user id that GetUsrPCID_Common keeps under CFG/UsrID in the given ini file. The
 * id is made on the first call, returned unchanged on later calls, and made anew once the key is
 * deleted. A value already in the file comes back as it is, and the file's other keys and its
 * comment line survive the write. When the file cannot be written, the call returns an empty
 * string.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "VLTestSupport.h"
#include "vlcommon/storage/VLIniFile.h"
#include "vlcommon/sys/VLProcess.h"

using VELLORA::GetUsrPCID_Common;

TEST(UsrPCID, MadeOnceThenKept)
{
    vltest::TempDir tmp;
    const std::string ini = tmp.file("user.ini");
    const std::string id = GetUsrPCID_Common(ini);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
    EXPECT_EQ(GetUsrPCID_Common(ini), id);
    EXPECT_EQ(GetInifileString("CFG", "UsrID", ini.c_str()), id);

    ASSERT_TRUE(DelInifileKey("CFG", "UsrID", ini.c_str()));
    const std::string fresh = GetUsrPCID_Common(ini);
    EXPECT_EQ(fresh.size(), 36u);
    // The regenerated id differs from the deleted one.
    EXPECT_NE(fresh, id);
    EXPECT_EQ(GetUsrPCID_Common(ini), fresh);
}

TEST(UsrPCID, AnExistingIdAndTheRestOfTheFileStay)
{
    vltest::TempDir tmp;
    const std::string ini = tmp.file("user.ini");
    std::ofstream(ini) << "; settings\n[CFG]\nUsrID=existing-id\nOther=1\n";
    // A stored value is returned even when it does not match the generated pattern.
    EXPECT_EQ(GetUsrPCID_Common(ini), "existing-id");
    std::ofstream(ini, std::ios::trunc) << "; settings\n[CFG]\nOther=1\n";
    const std::string id = GetUsrPCID_Common(ini);
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(GetInifileString("CFG", "Other", ini.c_str()), "1");
    std::ifstream in(ini);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("; settings"), std::string::npos);
}

TEST(UsrPCID, AnIdThatCannotBeKeptIsNotHandedOut)
{
    vltest::TempDir tmp;
    EXPECT_EQ(GetUsrPCID_Common(tmp.file("missing-dir/user.ini")), "");
    // A path that names a directory fails the same way as a file in a missing directory.
    EXPECT_EQ(GetUsrPCID_Common(tmp.path()), "");
}
