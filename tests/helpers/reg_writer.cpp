// Sets values <prefix>0 .. <prefix>N-1 (numbers) below one registry key of the
// user store named on the command line, for the multi-process registry test.
//   vlt_reg_writer DBFILE KEYPATH PREFIX COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vlcommon/storage/VLRegistry.h>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    SetRegistryUserStore(argv[1]);
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        const std::string path = std::string(argv[2]) + "\\" + argv[3] + std::to_string(i);
        const unsigned int rc = SetRegKey(path, static_cast<unsigned int>(i));
        if (rc != 0) {
            std::fprintf(stderr, "write %d failed: %u\n", i, rc);
            return 1;
        }
    }
    return 0;
}
