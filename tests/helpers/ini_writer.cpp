// Writes keys <prefix>0 .. <prefix>N-1 into section "S" of an ini file, one
// write per key, for the multi-process ini test.
//   vlt_ini_writer FILE PREFIX COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vlcommon/storage/VLIniFile.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        const std::string key = std::string(argv[2]) + std::to_string(i);
        if (!SetInifileString("S", key.c_str(), std::to_string(i).c_str(), argv[1])) {
            std::fprintf(stderr, "write %d failed\n", i);
            return 1;
        }
    }
    return 0;
}
