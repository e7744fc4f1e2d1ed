// Rewrites an ini value, a registry value and a scrambled file in a loop until
// it is killed, for the crash-safety test. Version n of each store is
// crashpayload::make(n, ...); after each completed write it reports
// "<store> <n>" on stdout (I ini, R registry, C scrambled file), so the parent
// knows which version must be on disk at least.
//   vlt_crash_writer DIR FIRST_VERSION
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vlcommon/storage/VLCryptFileDevice.h>
#include <vlcommon/storage/VLIniFile.h>
#include <vlcommon/storage/VLRegistry.h>

#include "crash_payload.h"

namespace {

void report(char store, unsigned long long n)
{
    // Flushed at once: a report must never sit in a buffer when the kill comes.
    if (std::printf("%c %llu\n", store, n) < 0 || std::fflush(stdout) != 0)
        std::_Exit(3);
}

// The scrambled device rewrites in place, so a new version goes to a
// temporary name and replaces the old file by rename(2) once it is closed.
bool writeCrypt(const std::string& path, const std::string& data)
{
    const std::string tmp = path + ".tmp";
    {
        VLCryptFileDevice dev("crash-test-key");
        if (!dev.Open(tmp, VELLORA::VLFile::OPEN_WRITE | VELLORA::VLFile::OPEN_CREATE | VELLORA::VLFile::OPEN_TRUNCATE))
            return false;
        if (dev.WriteData(data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size()))
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string dir = argv[1];
    const std::string ini = dir + "/store.ini";
    const std::string crypt = dir + "/store.vle";
    SetRegistryUserStore(dir + "/registry.db");
    if (CreateRegKey("HKEY_CURRENT_USER\\Software\\Crash") != 0)
        return 4;
    report('S', 0);
    for (unsigned long long n = std::strtoull(argv[2], nullptr, 10);; ++n) {
        if (!SetInifileString("S", "v", crashpayload::make(n, crashpayload::kIniLen).c_str(), ini.c_str()))
            return 5;
        report('I', n);
        if (SetRegKey("HKEY_CURRENT_USER\\Software\\Crash\\v", crashpayload::make(n, crashpayload::kRegLen)) != 0)
            return 6;
        report('R', n);
        if (!writeCrypt(crypt, crashpayload::make(n, crashpayload::kCryptLen)))
            return 7;
        report('C', n);
    }
}
