// A program that carries the module version 4.2.0.17, for GetDllVer.
#include <vlcommon/sys/VLSysInfo.h>

VLCOMMON_MODULE_VERSION(4, 2, 0, 17);

int main()
{
    return 0;
}
