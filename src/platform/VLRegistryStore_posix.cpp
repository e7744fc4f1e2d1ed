// The registry store on POSIX systems: one SQLite file per store, keys as a
// tree of rows (parent, name), values by key and name. Every call opens its
// own connection, so that several processes share a store safely.
#include "platform/VLRegistryStore.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/VLFsPath.h"
#include "platform/VLSysError.h"

namespace VELLORA {
namespace platform {
namespace registry {

namespace {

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
        return kErrSuccess;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return kErrAccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return kErrRegistryCorrupt;
    default:
        return kErrRegistryIoFailed;
    }
}

// One prepared statement, finalized when it goes.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt** slot() { return &m_st; }
    void bindInt(int i, int v) { sqlite3_bind_int(m_st, i, v); }
    void bindInt64(int i, sqlite3_int64 v) { sqlite3_bind_int64(m_st, i, v); }
    void bindText(int i, const std::string& s)
    {
        sqlite3_bind_text(m_st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const std::string& s)
    {
        sqlite3_bind_blob(m_st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(m_st); }
    void reset() { sqlite3_reset(m_st); }
    int columnInt(int c) { return sqlite3_column_int(m_st, c); }
    sqlite3_int64 columnInt64(int c) { return sqlite3_column_int64(m_st, c); }
    std::string columnBlob(int c)
    {
        const void* blob = sqlite3_column_blob(m_st, c);
        const int size = sqlite3_column_bytes(m_st, c);
        return std::string(static_cast<const char*>(blob ? blob : ""), static_cast<std::size_t>(size));
    }

private:
    sqlite3_stmt* m_st = nullptr;
};

// One connection for the length of one call.
class Store {
public:
    explicit Store(std::string& failure)
        : m_failure(failure)
    {
    }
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
            const int err = errno;
            fail("cannot create the directory of %s: %s", m_path.c_str(), std::strerror(err));
            const bool denied = err == EACCES || err == EPERM || err == EROFS;
            return denied ? kErrAccessDenied : kErrRegistryIoFailed;
        }
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // Without a store there is no key at all.
            const bool missing = !create && ::access(m_path.c_str(), F_OK) != 0;
            if (!missing)
                logFailure("open", rc);
            if (missing)
                return kErrFileNotFound;
            return rc == SQLITE_CANTOPEN ? static_cast<unsigned int>(kErrAccessDenied) : codeFor(rc);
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
        return kErrSuccess;
    }

    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

    // Prepares sql; a store without our tables has no keys, so that reads 2.
    unsigned int prepare(const char* sql, Statement& st)
    {
        const int rc = sqlite3_prepare_v2(m_db, sql, -1, st.slot(), nullptr);
        if (rc == SQLITE_OK)
            return kErrSuccess;
        if (std::strstr(sqlite3_errmsg(m_db), "no such table"))
            return kErrFileNotFound;
        logFailure("prepare", rc);
        return codeFor(rc);
    }

    // Runs a statement that returns no rows; what names the step in a warning.
    unsigned int run(Statement& st, const char* what)
    {
        const int rc = st.step();
        if (rc == SQLITE_DONE)
            return kErrSuccess;
        logFailure(what, rc);
        return codeFor(rc);
    }

    // Finds the key; id is 0 when it does not exist.
    unsigned int findKey(const Key& key, sqlite3_int64& id)
    {
        id = 0;
        Statement st;
        unsigned int code = prepare("SELECT id FROM keys WHERE parent=?1 AND fold=?2", st);
        if (code != kErrSuccess)
            return code;
        sqlite3_int64 cur = 0;
        for (const Name& part : key.chain) {
            st.reset();
            st.bindInt64(1, cur);
            st.bindText(2, part.fold);
            const int rc = st.step();
            if (rc == SQLITE_DONE) {
                cur = 0;
                break;
            }
            if (rc != SQLITE_ROW) {
                logFailure("read", rc);
                return codeFor(rc);
            }
            cur = st.columnInt64(0);
        }
        id = cur;
        return kErrSuccess;
    }

    // Finds or adds one key below parent.
    unsigned int ensureKey(sqlite3_int64 parent, const Name& name, sqlite3_int64& id)
    {
        Statement st;
        unsigned int code = prepare("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3) "
                                    "ON CONFLICT(parent, fold) DO UPDATE SET fold=excluded.fold RETURNING id",
                                    st);
        if (code != kErrSuccess)
            return code;
        st.bindInt64(1, parent);
        st.bindText(2, name.name);
        st.bindText(3, name.fold);
        const int rc = st.step();
        if (rc != SQLITE_ROW) {
            logFailure("write", rc);
            return codeFor(rc);
        }
        id = st.columnInt64(0);
        return kErrSuccess;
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
        if (code == kErrSuccess) {
            rc = exec("COMMIT");
            if (rc != SQLITE_OK) {
                logFailure("commit", rc);
                code = codeFor(rc);
            }
        }
        if (code != kErrSuccess)
            exec("ROLLBACK");
        return code;
    }

    int changes() const { return sqlite3_changes(m_db); }

    void logFailure(const char* what, int rc)
    {
        fail("%s %s failed: %s (%d)", what, m_path.c_str(), m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc), rc);
    }

private:
    // Keeps the first failure of the call for the caller's warning.
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!m_failure.empty())
            return;
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        m_failure = text;
    }

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::string& m_failure;
};

// Runs change on an existing key inside one write transaction; 2 when the
// store or the key does not exist.
template <typename Change>
unsigned int changeKey(const Key& key, std::string& failure, Change change)
{
    Store store(failure);
    const unsigned int code = store.open(key.user, false);
    if (code != kErrSuccess)
        return code;
    return store.write([&]() -> unsigned int {
        sqlite3_int64 id = 0;
        const unsigned int c = store.findKey(key, id);
        if (c != kErrSuccess)
            return c;
        if (id == 0)
            return kErrFileNotFound;
        return change(store, id);
    });
}

} // namespace

unsigned int readValue(const Key& key, const Name& value, int& type, std::string& data, std::string& failure)
{
    Store store(failure);
    unsigned int code = store.open(key.user, false);
    if (code != kErrSuccess)
        return code;
    sqlite3_int64 id = 0;
    code = store.findKey(key, id);
    if (code != kErrSuccess)
        return code;
    if (id == 0)
        return kErrFileNotFound;
    Statement st;
    code = store.prepare("SELECT type, data FROM vals WHERE key=?1 AND fold=?2", st);
    if (code != kErrSuccess)
        return code;
    st.bindInt64(1, id);
    st.bindText(2, value.fold);
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        type = st.columnInt(0);
        data = st.columnBlob(1);
        return kErrSuccess;
    }
    if (rc == SQLITE_DONE)
        return kErrFileNotFound;
    store.logFailure("read", rc);
    return codeFor(rc);
}

unsigned int writeValue(const Key& key, const Name& value, int type, const std::string& data, std::string& failure)
{
    // A root key always exists, so a value right below it may need the store made.
    const bool atRoot = key.chain.size() == 1;
    Store store(failure);
    unsigned int code = store.open(key.user, atRoot);
    if (code != kErrSuccess)
        return code;
    return store.write([&]() -> unsigned int {
        sqlite3_int64 id = 0;
        unsigned int c = atRoot ? store.ensureKey(0, key.chain[0], id) : store.findKey(key, id);
        if (c != kErrSuccess)
            return c;
        if (id == 0)
            return kErrFileNotFound;
        Statement st;
        c = store.prepare("INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                          "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data",
                          st);
        if (c != kErrSuccess)
            return c;
        st.bindInt64(1, id);
        st.bindText(2, value.name);
        st.bindText(3, value.fold);
        st.bindInt(4, type);
        st.bindBlob(5, data);
        return store.run(st, "write");
    });
}

unsigned int deleteValue(const Key& key, const Name& value, std::string& failure)
{
    return changeKey(key, failure, [&](Store& store, sqlite3_int64 id) -> unsigned int {
        Statement st;
        unsigned int c = store.prepare("DELETE FROM vals WHERE key=?1 AND fold=?2", st);
        if (c != kErrSuccess)
            return c;
        st.bindInt64(1, id);
        st.bindText(2, value.fold);
        c = store.run(st, "delete");
        if (c != kErrSuccess)
            return c;
        return store.changes() > 0 ? kErrSuccess : kErrFileNotFound;
    });
}

unsigned int createKey(const Key& key, std::string& failure)
{
    Store store(failure);
    unsigned int code = store.open(key.user, true);
    if (code != kErrSuccess)
        return code;
    return store.write([&]() -> unsigned int {
        sqlite3_int64 id = 0;
        unsigned int c = kErrSuccess;
        for (std::size_t i = 0; c == kErrSuccess && i < key.chain.size(); ++i)
            c = store.ensureKey(id, key.chain[i], id);
        return c;
    });
}

unsigned int deleteTree(const Key& key, std::string& failure)
{
    return changeKey(key, failure, [&](Store& store, sqlite3_int64 id) -> unsigned int {
        static const char* const kSteps[] = {
            "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN t ON keys.parent=t.id)"
            " DELETE FROM vals WHERE key IN t",
            "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN t ON keys.parent=t.id)"
            " DELETE FROM keys WHERE id IN t",
        };
        for (const char* sql : kSteps) {
            Statement st;
            unsigned int c = store.prepare(sql, st);
            if (c != kErrSuccess)
                return c;
            st.bindInt64(1, id);
            c = store.run(st, "delete");
            if (c != kErrSuccess)
                return c;
        }
        return kErrSuccess;
    });
}

bool systemHardwareKeys()
{
    return false;
}

void setStorePath(bool user, const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_pathMutex);
    (user ? g_userOverride : g_machineOverride) = path;
}

std::string storePath(bool user)
{
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        const std::string& o = user ? g_userOverride : g_machineOverride;
        if (!o.empty())
            return toFsPath(o);
    }
    const char* env = std::getenv(user ? "VLCOMMON_REGISTRY_USER" : "VLCOMMON_REGISTRY_MACHINE");
    if (env && *env)
        return toFsPath(env);
    if (!user)
        return "/var/lib/vlcommon/registry.db";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string base = (xdg && *xdg == '/') ? std::string(xdg) : homeDir() + "/.config";
    return base + "/vlcommon/registry.db";
}

} // namespace registry
} // namespace platform
} // namespace VELLORA
