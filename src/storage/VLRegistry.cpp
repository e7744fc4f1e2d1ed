#include "vlcommon/storage/VLRegistry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlcommon/frame/VLlogger.h"

namespace {

enum : unsigned int {
    kOk = 0,
    kNotFound = 2,
    kAccessDenied = 5,
    kInvalidData = 13,
    kInvalidParameter = 87,
    kBadPathname = 161,
    kMoreData = 234,
    kRegistryCorrupt = 1015,
    kRegistryIoFailed = 1016,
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

// ---- UTF-8 <-> UTF-16LE, with U+FFFD for what cannot be converted ----

void appendUnit(std::string& out, unsigned int u)
{
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
}

std::string utf8ToUtf16le(const std::string& s)
{
    std::string out;
    out.reserve(s.size() * 2 + 2);
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned int cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xF4) {
            const std::size_t need = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
            unsigned int v = c & (need == 2 ? 0x1F : (need == 3 ? 0x0F : 0x07));
            bool good = i + need <= s.size();
            for (std::size_t k = 1; good && k < need; ++k) {
                const unsigned char cc = static_cast<unsigned char>(s[i + k]);
                good = (cc & 0xC0) == 0x80;
                v = (v << 6) | (cc & 0x3F);
            }
            const unsigned int minimum = need == 2 ? 0x80 : (need == 3 ? 0x800 : 0x10000);
            if (good && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
                len = need;
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            appendUnit(out, 0xD800 + (cp >> 10));
            appendUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            appendUnit(out, cp);
        }
        i += len;
    }
    return out;
}

void appendUtf8(std::string& out, unsigned int cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16leToUtf8(const unsigned char* data, std::size_t units)
{
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        unsigned int u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const unsigned int lo = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        appendUtf8(out, u);
    }
    return out;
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

struct CpuInfo {
    std::string name;
    std::string vendor;
    unsigned int mhz = 0;
};

std::string trimmed(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    const std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::vector<CpuInfo> readCpus()
{
    std::vector<CpuInfo> cpus;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    std::string machineName;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = trimmed(line.substr(0, colon));
        const std::string val = trimmed(line.substr(colon + 1));
        if (key == "processor") {
            cpus.emplace_back();
        } else if (cpus.empty()) {
            continue;
        } else if (key == "model name") {
            cpus.back().name = val;
        } else if (key == "vendor_id" || (key == "CPU implementer" && cpus.back().vendor.empty())) {
            cpus.back().vendor = val;
        } else if (key == "cpu MHz") {
            cpus.back().mhz = static_cast<unsigned int>(std::lround(std::atof(val.c_str())));
        } else if (key == "Hardware" || key == "Model") {
            machineName = val; // some architectures name the chip once, at the end
        }
    }
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        if (cpus[i].name.empty())
            cpus[i].name = machineName;
        if (cpus[i].mhz == 0) {
            std::ifstream f("/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/cpuinfo_max_freq");
            unsigned long khz = 0;
            if (f >> khz)
                cpus[i].mhz = static_cast<unsigned int>(khz / 1000);
        }
    }
    return cpus;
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
    const std::vector<CpuInfo> cpus = readCpus();
    const int cpu = hardwareKey(ref, cpus.size());
    if (cpu < 0)
        return kNotFound;
    const std::string v = foldAscii(valueName);
    if (v == "processornamestring" || v == "vendoridentifier") {
        type = kRegSz;
        data = utf8ToUtf16le(v == "vendoridentifier" ? cpus[cpu].vendor : cpus[cpu].name);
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

// ---- store files ----

std::mutex g_pathMutex;
std::string g_userOverride;
std::string g_machineOverride;

std::string homeDir()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd pw;
    struct passwd* res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
        return res->pw_dir;
    return "/tmp";
}

std::string nativePath(std::string p)
{
    for (char& c : p) {
        if (c == '\\')
            c = '/';
    }
    return p;
}

std::string storePath(bool user)
{
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        const std::string& o = user ? g_userOverride : g_machineOverride;
        if (!o.empty())
            return nativePath(o);
    }
    const char* env = std::getenv(user ? "VLCOMMON_REGISTRY_USER" : "VLCOMMON_REGISTRY_MACHINE");
    if (env && *env)
        return nativePath(env);
    if (!user)
        return "/var/lib/vlcommon/registry.db";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string base = (xdg && *xdg == '/') ? std::string(xdg) : homeDir() + "/.config";
    return base + "/vlcommon/registry.db";
}

bool makeParents(const std::string& file, mode_t mode)
{
    for (std::size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
        const std::string dir = file.substr(0, pos);
        if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

unsigned int codeFor(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return kOk;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return kAccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return kRegistryCorrupt;
    default:
        return kRegistryIoFailed;
    }
}

// One connection for the length of one call.
class Store {
public:
    ~Store()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
    }

    // create: make the file, its directory and the tables when missing.
    unsigned int open(bool user, bool create)
    {
        m_path = storePath(user);
        if (create && !makeParents(m_path, user ? 0700 : 0755)) {
            VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLRegistry", "cannot create the directory of %s: %s",
                           m_path.c_str(), std::strerror(errno));
            return errno == EACCES || errno == EPERM || errno == EROFS ? kAccessDenied : kRegistryIoFailed;
        }
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // Without a store there is no key at all.
            const bool missing = !create && ::access(m_path.c_str(), F_OK) != 0;
            if (!missing)
                logFailure("open", rc);
            return missing ? kNotFound : (rc == SQLITE_CANTOPEN ? kAccessDenied : codeFor(rc));
        }
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, 5000);
        // Full sync makes a reported write survive a power cut as well.
        exec("PRAGMA synchronous=FULL");
        if (create) {
            // The user store gets the write-ahead log (readers never wait for
            // a writer). The machine store keeps a rollback journal: it is
            // typically written by an administrator and read by everyone, and
            // a reader without write access to its directory could not set up
            // the log's shared-memory file.
            rc = exec(user ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
            if (rc == SQLITE_OK)
                rc = exec("CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
                          " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
                          "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL,"
                          " fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
                          " PRIMARY KEY(key, fold)) WITHOUT ROWID");
            if (rc != SQLITE_OK) {
                logFailure("set up", rc);
                return codeFor(rc);
            }
        }
        return kOk;
    }

    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

    // Prepares sql; a store without our tables has no keys, so that reads 2.
    unsigned int prepare(const char* sql, sqlite3_stmt** st)
    {
        const int rc = sqlite3_prepare_v2(m_db, sql, -1, st, nullptr);
        if (rc == SQLITE_OK)
            return kOk;
        if (std::strstr(sqlite3_errmsg(m_db), "no such table"))
            return kNotFound;
        logFailure("prepare", rc);
        return codeFor(rc);
    }

    // Finds the key; id is 0 when it does not exist.
    unsigned int findKey(const KeyRef& ref, sqlite3_int64& id)
    {
        id = 0;
        sqlite3_stmt* st = nullptr;
        unsigned int code = prepare("SELECT id FROM keys WHERE parent=?1 AND fold=?2", &st);
        if (code != kOk)
            return code;
        sqlite3_int64 cur = 0;
        std::vector<std::string> chain;
        chain.push_back(ref.root);
        chain.insert(chain.end(), ref.keys.begin(), ref.keys.end());
        for (const std::string& part : chain) {
            const std::string fold = foldAscii(part);
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, cur);
            sqlite3_bind_text(st, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) {
                cur = 0;
                break;
            }
            if (rc != SQLITE_ROW) {
                logFailure("read", rc);
                sqlite3_finalize(st);
                return codeFor(rc);
            }
            cur = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
        id = cur;
        return kOk;
    }

    // Finds or adds one key below parent.
    unsigned int ensureKey(sqlite3_int64 parent, const std::string& name, sqlite3_int64& id)
    {
        sqlite3_stmt* st = nullptr;
        unsigned int code = prepare("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3) "
                                    "ON CONFLICT(parent, fold) DO UPDATE SET fold=excluded.fold RETURNING id",
                                    &st);
        if (code != kOk)
            return code;
        const std::string fold = foldAscii(name);
        sqlite3_bind_int64(st, 1, parent);
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            id = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW) {
            logFailure("write", rc);
            return codeFor(rc);
        }
        return kOk;
    }

    // Runs step inside one write transaction; commits only on success.
    template <typename Step>
    unsigned int write(Step step)
    {
        int rc = exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) {
            logFailure("begin", rc);
            return codeFor(rc);
        }
        unsigned int code = step();
        if (code == kOk) {
            rc = exec("COMMIT");
            if (rc != SQLITE_OK) {
                logFailure("commit", rc);
                code = codeFor(rc);
            }
        }
        if (code != kOk)
            exec("ROLLBACK");
        return code;
    }

    sqlite3* db() const { return m_db; }

    void logFailure(const char* what, int rc)
    {
        VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLRegistry", "%s %s failed: %s (%d)", what, m_path.c_str(),
                       m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc), rc);
    }

private:
    sqlite3* m_db = nullptr;
    std::string m_path;
};

unsigned int readValue(const std::string& path, int& type, std::string& data)
{
    KeyRef ref;
    std::string valueName;
    if (!parseValuePath(path, ref, valueName))
        return kInvalidData;
    if (ref.emptyComponent)
        return kBadPathname;
    if (isHardware(ref))
        return readHardwareValue(ref, valueName, type, data);
    if (ref.tooLong)
        return kNotFound;
    Store store;
    unsigned int code = store.open(isUserRoot(ref), false);
    if (code != kOk)
        return code;
    sqlite3_int64 key = 0;
    code = store.findKey(ref, key);
    if (code != kOk)
        return code;
    if (key == 0)
        return kNotFound;
    sqlite3_stmt* st = nullptr;
    code = store.prepare("SELECT type, data FROM vals WHERE key=?1 AND fold=?2", &st);
    if (code != kOk)
        return code;
    const std::string fold = foldAscii(valueName);
    sqlite3_bind_int64(st, 1, key);
    sqlite3_bind_text(st, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        type = sqlite3_column_int(st, 0);
        const void* blob = sqlite3_column_blob(st, 1);
        const int size = sqlite3_column_bytes(st, 1);
        data.assign(static_cast<const char*>(blob ? blob : ""), static_cast<std::size_t>(size));
        code = kOk;
    } else if (rc == SQLITE_DONE) {
        code = kNotFound;
    } else {
        store.logFailure("read", rc);
        code = codeFor(rc);
    }
    sqlite3_finalize(st);
    return code;
}

unsigned int writeValue(const std::string& path, int type, const std::string& data)
{
    KeyRef ref;
    std::string valueName;
    if (!parseValuePath(path, ref, valueName))
        return kInvalidData;
    if (ref.emptyComponent)
        return kBadPathname;
    if (isHardware(ref))
        return kAccessDenied;
    if (ref.tooLong)
        return kNotFound;
    // A root key always exists, so a value right below it may need the store made.
    Store store;
    unsigned int code = store.open(isUserRoot(ref), ref.keys.empty());
    if (code != kOk)
        return code;
    return store.write([&]() -> unsigned int {
        sqlite3_int64 key = 0;
        unsigned int c = ref.keys.empty() ? store.ensureKey(0, ref.root, key) : store.findKey(ref, key);
        if (c != kOk)
            return c;
        if (key == 0)
            return kNotFound;
        sqlite3_stmt* st = nullptr;
        c = store.prepare("INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                          "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data",
                          &st);
        if (c != kOk)
            return c;
        const std::string fold = foldAscii(valueName);
        sqlite3_bind_int64(st, 1, key);
        sqlite3_bind_text(st, 2, valueName.data(), static_cast<int>(valueName.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 4, type);
        sqlite3_bind_blob(st, 5, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            store.logFailure("write", rc);
            return codeFor(rc);
        }
        return kOk;
    });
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
    value = utf16leToUtf8(p, units);
    return kOk;
}

unsigned int SetRegKey(const std::string& path, const std::string& value)
{
    std::string data = utf8ToUtf16le(value);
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
    if (!parseValuePath(path, ref, valueName))
        return kInvalidData;
    if (valueName.empty())
        return kInvalidParameter;
    if (ref.emptyComponent)
        return kBadPathname;
    if (isHardware(ref))
        return kAccessDenied;
    if (ref.tooLong)
        return kNotFound;
    Store store;
    unsigned int code = store.open(isUserRoot(ref), false);
    if (code != kOk)
        return code;
    return store.write([&]() -> unsigned int {
        sqlite3_int64 key = 0;
        unsigned int c = store.findKey(ref, key);
        if (c != kOk)
            return c;
        if (key == 0)
            return kNotFound;
        sqlite3_stmt* st = nullptr;
        c = store.prepare("DELETE FROM vals WHERE key=?1 AND fold=?2", &st);
        if (c != kOk)
            return c;
        const std::string fold = foldAscii(valueName);
        sqlite3_bind_int64(st, 1, key);
        sqlite3_bind_text(st, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            store.logFailure("delete", rc);
            return codeFor(rc);
        }
        return sqlite3_changes(store.db()) > 0 ? kOk : kNotFound;
    });
}

unsigned int CreateRegKey(const std::string& keyPath)
{
    KeyRef ref;
    if (!parseKeyPath(keyPath, ref))
        return kInvalidData;
    if (ref.emptyComponent)
        return kBadPathname;
    if (isHardware(ref))
        return kAccessDenied;
    if (ref.tooLong)
        return kInvalidParameter;
    Store store;
    unsigned int code = store.open(isUserRoot(ref), true);
    if (code != kOk)
        return code;
    return store.write([&]() -> unsigned int {
        sqlite3_int64 id = 0;
        unsigned int c = store.ensureKey(0, ref.root, id);
        for (std::size_t i = 0; c == kOk && i < ref.keys.size(); ++i)
            c = store.ensureKey(id, ref.keys[i], id);
        return c;
    });
}

unsigned int DelRegKeyTree(const std::string& keyPath)
{
    KeyRef ref;
    if (!parseKeyPath(keyPath, ref))
        return kInvalidData;
    if (ref.emptyComponent)
        return kBadPathname;
    if (ref.keys.empty() || isHardware(ref))
        return kAccessDenied;
    if (ref.tooLong)
        return kNotFound;
    Store store;
    unsigned int code = store.open(isUserRoot(ref), false);
    if (code != kOk)
        return code;
    return store.write([&]() -> unsigned int {
        sqlite3_int64 key = 0;
        unsigned int c = store.findKey(ref, key);
        if (c != kOk)
            return c;
        if (key == 0)
            return kNotFound;
        static const char* const kSteps[] = {
            "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN t ON keys.parent=t.id)"
            " DELETE FROM vals WHERE key IN t",
            "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN t ON keys.parent=t.id)"
            " DELETE FROM keys WHERE id IN t",
        };
        for (const char* sql : kSteps) {
            sqlite3_stmt* st = nullptr;
            c = store.prepare(sql, &st);
            if (c != kOk)
                return c;
            sqlite3_bind_int64(st, 1, key);
            const int rc = sqlite3_step(st);
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE) {
                store.logFailure("delete", rc);
                return codeFor(rc);
            }
        }
        return kOk;
    });
}

void SetRegistryUserStore(const std::string& dbPath)
{
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_userOverride = dbPath;
}

void SetRegistryMachineStore(const std::string& dbPath)
{
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_machineOverride = dbPath;
}

std::string GetRegistryUserStore()
{
    return storePath(true);
}

std::string GetRegistryMachineStore()
{
    return storePath(false);
}
