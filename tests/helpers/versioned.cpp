// A program that carries the module version 4.2.0.17, for GetDllVer: an ELF
// note made by the macro on Linux, the resource of versioned.rc on Windows.
#include <vlcommon/sys/VLSysInfo.h>

VLCOMMON_MODULE_VERSION(4, 2, 0, 17);

int main()
{
    return 0;
}
