// The registry store on Windows: the system registry through Advapi32. The
// storage area has checked the path (roots, empty and long key names, the
// hardware keys' writes), so what reaches here goes to the registry as is and
// its answer is the system's error code.
#include "platform/VLRegistryStore.h"

#include <windows.h>

#include "platform/VLWinText.h"

namespace VELLORA {
namespace platform {
namespace registry {

namespace {

struct Root {
    const char* name;
    HKEY key;
};

const Root kRoots[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {"HKEY_PERFORMANCE_TEXT", HKEY_PERFORMANCE_TEXT},
    {"HKEY_PERFORMANCE_NLSTEXT", HKEY_PERFORMANCE_NLSTEXT},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// Reads of a value that keeps growing between the size query and the read
// give up after this many tries (234).
constexpr int kReadTries = 8;

// A name for the wide calls; false for one that is not UTF-8 or holds a zero
// character (which would end it early): it would name another key or value.
bool wideName(const std::string& utf8, std::wstring& out)
{
    return utf8.find('\0') == std::string::npos && win::toWide(utf8, out);
}

HKEY rootOf(const Key& key)
{
    for (const Root& r : kRoots) {
        if (key.chain[0].name == r.name)
            return r.key;
    }
    return nullptr;
}

// The key path below the root; false when a name cannot be handed over.
bool subkeyOf(const Key& key, std::wstring& out)
{
    out.clear();
    std::wstring name;
    for (std::size_t i = 1; i < key.chain.size(); ++i) {
        if (!wideName(key.chain[i].name, name))
            return false;
        if (i > 1)
            out += L'\\';
        out += name;
    }
    return true;
}

// An open key, closed when it goes; a root is used as it is.
class OpenKey {
public:
    OpenKey(const Key& key, REGSAM access)
    {
        HKEY root = rootOf(key);
        std::wstring sub;
        if (!root || !subkeyOf(key, sub)) {
            m_code = ERROR_INVALID_PARAMETER;
            return;
        }
        if (sub.empty()) {
            m_key = root;
            return;
        }
        const LONG rc = RegOpenKeyExW(root, sub.c_str(), 0, access, &m_key);
        if (rc != ERROR_SUCCESS) {
            m_key = nullptr;
            // A root the system does not serve (dynamic data, the performance
            // roots) holds no keys: the same "not found" as any missing key.
            m_code = rc == ERROR_INVALID_HANDLE ? ERROR_FILE_NOT_FOUND : static_cast<unsigned int>(rc);
            return;
        }
        m_owned = true;
    }
    ~OpenKey()
    {
        if (m_owned)
            RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    unsigned int code() const { return m_code; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
    bool m_owned = false;
    unsigned int m_code = ERROR_SUCCESS;
};

} // namespace

unsigned int readValue(const Key& key, const Name& value, int& type, std::string& data, std::string&)
{
    std::wstring name;
    if (!wideName(value.name, name))
        return ERROR_INVALID_PARAMETER;
    const OpenKey k(key, KEY_QUERY_VALUE);
    if (k.code() != ERROR_SUCCESS)
        return k.code();
    DWORD size = 0;
    DWORD t = 0;
    LONG rc = RegQueryValueExW(k.get(), name.c_str(), nullptr, &t, nullptr, &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
        return static_cast<unsigned int>(rc);
    std::string buf;
    for (int i = 0; i < kReadTries; ++i) {
        // The value may grow between the two calls: read again with the size
        // the registry reports.
        buf.assign(size, '\0');
        DWORD got = size;
        rc = RegQueryValueExW(k.get(), name.c_str(), nullptr, &t,
                              size ? reinterpret_cast<BYTE*>(&buf[0]) : nullptr, &got);
        if (rc == ERROR_SUCCESS) {
            buf.resize(got);
            type = static_cast<int>(t);
            data.swap(buf);
            return ERROR_SUCCESS;
        }
        if (rc != ERROR_MORE_DATA)
            return static_cast<unsigned int>(rc);
        size = got > size ? got : size * 2 + 4096;
    }
    return ERROR_MORE_DATA;
}

unsigned int writeValue(const Key& key, const Name& value, int type, const std::string& data, std::string&)
{
    std::wstring name;
    if (!wideName(value.name, name) || data.size() != static_cast<DWORD>(data.size()))
        return ERROR_INVALID_PARAMETER;
    const OpenKey k(key, KEY_SET_VALUE);
    if (k.code() != ERROR_SUCCESS)
        return k.code();
    return static_cast<unsigned int>(RegSetValueExW(k.get(), name.c_str(), 0, static_cast<DWORD>(type),
                                                    reinterpret_cast<const BYTE*>(data.data()),
                                                    static_cast<DWORD>(data.size())));
}

unsigned int deleteValue(const Key& key, const Name& value, std::string&)
{
    std::wstring name;
    if (!wideName(value.name, name))
        return ERROR_INVALID_PARAMETER;
    const OpenKey k(key, KEY_SET_VALUE);
    if (k.code() != ERROR_SUCCESS)
        return k.code();
    return static_cast<unsigned int>(RegDeleteValueW(k.get(), name.c_str()));
}

unsigned int createKey(const Key& key, std::string&)
{
    HKEY root = rootOf(key);
    std::wstring sub;
    if (!root || !subkeyOf(key, sub))
        return ERROR_INVALID_PARAMETER;
    if (sub.empty())
        return ERROR_SUCCESS; // a root always exists
    HKEY created = nullptr;
    const LONG rc = RegCreateKeyExW(root, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE, nullptr,
                                    &created, nullptr);
    if (rc == ERROR_SUCCESS)
        RegCloseKey(created);
    return static_cast<unsigned int>(rc);
}

unsigned int deleteTree(const Key& key, std::string&)
{
    HKEY root = rootOf(key);
    std::wstring sub;
    if (!root || !subkeyOf(key, sub) || sub.empty())
        return ERROR_INVALID_PARAMETER;
    const LONG rc = RegDeleteTreeW(root, sub.c_str());
    return static_cast<unsigned int>(rc == ERROR_INVALID_HANDLE ? ERROR_FILE_NOT_FOUND : rc);
}

bool systemHardwareKeys()
{
    return true;
}

void setStorePath(bool, const std::string&)
{
}

std::string storePath(bool)
{
    return std::string();
}

} // namespace registry
} // namespace platform
} // namespace VELLORA
