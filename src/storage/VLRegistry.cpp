#include "vlcommon/storage/VLRegistry.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/VLUtfWalk.h"
#include "platform/VLRegistryStore.h"
#include "platform/VLSysError.h"
#include "platform/VLSystemInfo.h"
#include "vlcommon/frame/VLlogger.h"

namespace {

namespace registry = VELLORA::platform::registry;

enum : unsigned int {
    kOk = VELLORA::platform::kErrSuccess,
    kNotFound = VELLORA::platform::kErrFileNotFound,
    kAccessDenied = VELLORA::platform::kErrAccessDenied,
    kInvalidData = VELLORA::platform::kErrInvalidData,
    kInvalidParameter = VELLORA::platform::kErrInvalidParameter,
    kBadPathname = VELLORA::platform::kErrBadPathname,
    kMoreData = VELLORA::platform::kErrMoreData,
};

enum ValueType : int { kRegSz = 1, kRegDword = 4 };

const char* const kRoots[] = {
    "HKEY_CLASSES_ROOT",        "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
    "HKEY_USERS",               "HKEY_PERFORMANCE_DATA", "HKEY_PERFORMANCE_TEXT",
    "HKEY_PERFORMANCE_NLSTEXT", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

// Longest key name component, as on Windows.
constexpr std::size_t kMaxKeyName = 255;

std::string foldAscii(const std::string& s)
{
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

bool isRoot(const std::string& name)
{
    for (const char* r : kRoots) {
        if (name == r)
            return true;
    }
    return false;
}

// ---- paths ----

struct KeyRef {
    std::string root;
    std::vector<std::string> keys; // components below the root
    bool emptyComponent = false;   // a leading or doubled backslash
    bool tooLong = false;          // a component longer than Windows allows
};

// Trailing backslashes are dropped, as Windows opens "Software\X\\" as
// "Software\X"; an empty component anywhere else is a bad path (161).
void splitKeys(std::string subkey, KeyRef& ref)
{
    while (!subkey.empty() && subkey.back() == '\\')
        subkey.pop_back();
    if (subkey.empty())
        return; // the root itself
    std::size_t start = 0;
    for (;;) {
        const std::size_t bs = subkey.find('\\', start);
        const std::string part = subkey.substr(start, bs == std::string::npos ? std::string::npos : bs - start);
        if (part.empty())
            ref.emptyComponent = true;
        if (part.size() > kMaxKeyName)
            ref.tooLong = true;
        ref.keys.push_back(part);
        if (bs == std::string::npos)
            break;
        start = bs + 1;
    }
}

// "<root>\<subkey>\<value>"
bool parseValuePath(const std::string& path, KeyRef& ref, std::string& valueName)
{
    const std::size_t first = path.find('\\');
    const std::size_t last = path.rfind('\\');
    if (first == std::string::npos || first == last)
        return false;
    ref.root = path.substr(0, first);
    if (!isRoot(ref.root))
        return false;
    splitKeys(path.substr(first + 1, last - first - 1), ref);
    valueName = path.substr(last + 1);
    return true;
}

// "<root>" or "<root>\<subkey>"
bool parseKeyPath(const std::string& path, KeyRef& ref)
{
    const std::size_t first = path.find('\\');
    ref.root = path.substr(0, first);
    if (!isRoot(ref.root))
        return false;
    if (first != std::string::npos)
        splitKeys(path.substr(first + 1), ref);
    return true;
}

bool isUserRoot(const KeyRef& ref)
{
    return ref.root == "HKEY_CURRENT_USER";
}

// ---- the hardware keys, answered from the machine ----

bool isHardware(const KeyRef& ref)
{
    return ref.root == "HKEY_LOCAL_MACHINE" && !ref.keys.empty() && foldAscii(ref.keys[0]) == "hardware";
}

// Index of the processor key that ref names (the key N below
// HARDWARE\DESCRIPTION\System\CentralProcessor), -1 for another existing
// hardware key, -2 for none.
int hardwareKey(const KeyRef& ref, std::size_t cpuCount)
{
    static const char* const kChain[] = {"hardware", "description", "system", "centralprocessor"};
    if (ref.emptyComponent)
        return -2;
    const std::size_t n = ref.keys.size();
    for (std::size_t i = 0; i < n && i < 4; ++i) {
        if (foldAscii(ref.keys[i]) != kChain[i])
            return -2;
    }
    if (n <= 4)
        return -1;
    if (n > 5)
        return -2;
    const std::string& idx = ref.keys[4];
    if (idx.empty() || idx.size() > 4 || idx.find_first_not_of("0123456789") != std::string::npos ||
        (idx.size() > 1 && idx[0] == '0'))
        return -2;
    const std::size_t cpu = static_cast<std::size_t>(std::atoi(idx.c_str()));
    return cpu < cpuCount ? static_cast<int>(cpu) : -2;
}

unsigned int readHardwareValue(const KeyRef& ref, const std::string& valueName, int& type, std::string& data)
{
    const std::vector<VELLORA::platform::CpuDescription>& cpus = VELLORA::platform::cpuDescription();
    const int cpu = hardwareKey(ref, cpus.size());
    if (cpu < 0)
        return kNotFound;
    const std::string v = foldAscii(valueName);
    if (v == "processornamestring" || v == "vendoridentifier") {
        type = kRegSz;
        data = VELLORA::utf::utf8ToUtf16le(v == "vendoridentifier" ? cpus[cpu].vendor : cpus[cpu].name);
        data.append(2, '\0');
        return kOk;
    }
    if (v == "~mhz") {
        type = kRegDword;
        const unsigned int mhz = cpus[cpu].mhz;
        data.assign(reinterpret_cast<const char*>(&mhz), 4);
        return kOk;
    }
    return kNotFound;
}

// ---- the store ----

registry::Name nameOf(const std::string& name)
{
    return registry::Name{name, foldAscii(name)};
}

registry::Key keyOf(const KeyRef& ref)
{
    registry::Key key;
    key.user = isUserRoot(ref);
    key.chain.reserve(ref.keys.size() + 1);
    key.chain.push_back(nameOf(ref.root));
    for (const std::string& k : ref.keys)
        key.chain.push_back(nameOf(k));
    return key;
}

// The store's answer, with its warning logged.
unsigned int logged(unsigned int code, const std::string& failure)
{
    if (!failure.empty())
        VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLRegistry", "%s", failure.c_str());
    return code;
}

unsigned int readValue(const std::string& path, int& type, std::string& data)
{
    KeyRef ref;
    std::string valueName;
    if (!parseValuePath(path, ref, valueName))
        return kInvalidData;
    if (ref.emptyComponent)
        return kBadPathname;
    if (isHardware(ref) && !registry::systemHardwareKeys())
        return readHardwareValue(ref, valueName, type, data);
    if (ref.tooLong)
        return kNotFound;
    std::string failure;
    return logged(registry::readValue(keyOf(ref), nameOf(valueName), type, data, failure), failure);
}

// The path rules for a change to a value; 0 when the store may be asked.
unsigned int checkValueChange(const std::string& path, bool deleting, KeyRef& ref, std::string& valueName)
{
    if (!parseValuePath(path, ref, valueName))
        return kInvalidData;
    if (deleting && valueName.empty())
        return kInvalidParameter;
    if (ref.emptyComponent)
        return kBadPathname;
    if (isHardware(ref))
        return kAccessDenied;
    if (ref.tooLong)
        return kNotFound;
    return kOk;
}

// The path rules for creating a key or deleting a tree; 0 when the store may
// be asked. A root key cannot be deleted.
unsigned int checkKeyChange(const std::string& keyPath, bool deleting, KeyRef& ref)
{
    if (!parseKeyPath(keyPath, ref))
        return kInvalidData;
    if (ref.emptyComponent)
        return kBadPathname;
    if ((deleting && ref.keys.empty()) || isHardware(ref))
        return kAccessDenied;
    if (ref.tooLong)
        return deleting ? kNotFound : kInvalidParameter;
    return kOk;
}

unsigned int writeValue(const std::string& path, int type, const std::string& data)
{
    KeyRef ref;
    std::string valueName;
    const unsigned int code = checkValueChange(path, false, ref, valueName);
    if (code != kOk)
        return code;
    std::string failure;
    return logged(registry::writeValue(keyOf(ref), nameOf(valueName), type, data, failure), failure);
}

} // namespace

unsigned int GetRegKey(const std::string& path, unsigned int& value)
{
    int type = 0;
    std::string data;
    const unsigned int code = readValue(path, type, data);
    if (code != kOk)
        return code;
    if (data.size() > sizeof value)
        return kMoreData;
    // Like a 4-byte read buffer: only the bytes the value has are replaced.
    std::memcpy(&value, data.data(), data.size());
    return kOk;
}

unsigned int GetRegKey(const std::string& path, std::string& value)
{
    int type = 0;
    std::string data;
    const unsigned int code = readValue(path, type, data);
    if (code != kOk)
        return code;
    std::size_t units = data.size() / 2;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    if (units > 0 && p[2 * units - 2] == 0 && p[2 * units - 1] == 0)
        --units;
    value = VELLORA::utf::utf16leToUtf8(p, units);
    return kOk;
}

unsigned int SetRegKey(const std::string& path, const std::string& value)
{
    std::string data = VELLORA::utf::utf8ToUtf16le(value);
    data.append(2, '\0');
    return writeValue(path, kRegSz, data);
}

unsigned int SetRegKey(const std::string& path, unsigned int value)
{
    return writeValue(path, kRegDword, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

unsigned int DelRegKey(const std::string& path)
{
    KeyRef ref;
    std::string valueName;
    const unsigned int code = checkValueChange(path, true, ref, valueName);
    if (code != kOk)
        return code;
    std::string failure;
    return logged(registry::deleteValue(keyOf(ref), nameOf(valueName), failure), failure);
}

unsigned int CreateRegKey(const std::string& keyPath)
{
    KeyRef ref;
    const unsigned int code = checkKeyChange(keyPath, false, ref);
    if (code != kOk)
        return code;
    std::string failure;
    return logged(registry::createKey(keyOf(ref), failure), failure);
}

unsigned int DelRegKeyTree(const std::string& keyPath)
{
    KeyRef ref;
    const unsigned int code = checkKeyChange(keyPath, true, ref);
    if (code != kOk)
        return code;
    std::string failure;
    return logged(registry::deleteTree(keyOf(ref), failure), failure);
}

void SetRegistryUserStore(const std::string& dbPath)
{
    registry::setStorePath(true, dbPath);
}

void SetRegistryMachineStore(const std::string& dbPath)
{
    registry::setStorePath(false, dbPath);
}

std::string GetRegistryUserStore()
{
    return registry::storePath(true);
}

std::string GetRegistryMachineStore()
{
    return registry::storePath(false);
}
