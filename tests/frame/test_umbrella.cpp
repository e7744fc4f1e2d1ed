// Every public header is reachable through <vlcommon/vlcommon.h>.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

TEST(Umbrella, IncludesEveryPublicHeader)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(VLT_SOURCE_DIR) / "include";
    std::ifstream in(root / "vlcommon" / "vlcommon.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string umbrella = text.str();

    std::set<std::string> missing;
    for (const auto& e : fs::recursive_directory_iterator(root / "vlcommon")) {
        if (!e.is_regular_file() || e.path().extension() != ".h" || e.path().filename() == "vlcommon.h")
            continue;
        std::string rel = fs::relative(e.path(), root).generic_string();
        if (umbrella.find("#include \"" + rel + "\"") == std::string::npos)
            missing.insert(rel);
    }
    EXPECT_TRUE(missing.empty()) << "not in vlcommon.h: " << *missing.begin();
}
