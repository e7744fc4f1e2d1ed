// Not part of the public interface.
//
// The registry store's backend: keys and values kept where the system keeps
// them (an SQLite file per store on POSIX; the system registry through
// Advapi32 on Windows). The registry's path rules (parsing, the hardware
// keys, which codes a bad path gets) stay with the storage area, which hands
// over parsed names. Every call answers a Windows error code
// (platform/VLSysError.h): 0, 2 no such key or value, 5 access denied; on
// POSIX also 1015 a corrupt store, 1016 an I/O failure; on Windows whatever
// the registry answers (87 for a name that is not UTF-8 or holds a zero character). A root
// that the system does not serve holds no keys (2). A failure worth a
// warning leaves its text in `failure`.
#pragma once

#include <string>
#include <vector>

namespace VELLORA {
namespace platform {
namespace registry {

// A key or value name as given and as compared (names match without regard
// to ASCII case; the caller folds them).
struct Name {
    std::string name;
    std::string fold;
};

// A key: the root ("HKEY_CURRENT_USER", ...) followed by the key names below
// it. user: the key lives in the current user's store.
struct Key {
    bool user = false;
    std::vector<Name> chain;
};

// Reads a value's type and raw data.
unsigned int readValue(const Key& key, const Name& value, int& type, std::string& data, std::string& failure);
// Sets a value of an existing key; a root key always exists (its store is
// made when missing).
unsigned int writeValue(const Key& key, const Name& value, int type, const std::string& data,
                        std::string& failure);
// Deletes a value; 2 when the key or the value does not exist.
unsigned int deleteValue(const Key& key, const Name& value, std::string& failure);
// Creates the key and every missing key above it.
unsigned int createKey(const Key& key, std::string& failure);
// Deletes the key with every key and value below it.
unsigned int deleteTree(const Key& key, std::string& failure);

// Whether the system keeps HKEY_LOCAL_MACHINE\HARDWARE itself (Windows);
// otherwise the storage area answers the processor keys from the machine.
bool systemHardwareKeys();

// The store's file on POSIX: an explicit path (the empty string restores the
// default), then VLCOMMON_REGISTRY_USER / VLCOMMON_REGISTRY_MACHINE, then
// the per-user configuration directory and /var/lib/vlcommon. Windows has
// the system registry only: the setter does nothing and the path is empty.
void setStorePath(bool user, const std::string& path);
std::string storePath(bool user);

} // namespace registry
} // namespace platform
} // namespace VELLORA
