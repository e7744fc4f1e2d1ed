// Records the arguments it was started with in "args.out" beside its own
// executable: each argument (argv[0] included) followed by a zero byte. The
// tests copy it into a directory of their choice and read the file back.
#include <cstdio>
#include <string>

#include "VLTestOs.h"

int main(int argc, char** argv)
{
    const std::string dir = vltest::executableDir();
    if (dir.empty())
        return 90;
    std::string tmp = dir + "/args.out.tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return 91;
    for (int i = 0; i < argc; ++i)
        std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
    std::fclose(f);
    // Renamed into place so that a reader never sees half the list.
    return std::rename(tmp.c_str(), (dir + "/args.out").c_str()) == 0 ? 0 : 92;
}
