// Registry values: on Windows in the system registry, on Linux in a small
// database of our own with the same functions and result codes, so callers
// port unchanged. The path rules below hold on both.
//
// Value path: "<root>\<subkey>\<value name>", for example
// "HKEY_CURRENT_USER\Software\Test\Name". The root is the text before the
// first backslash and must be one of the nine root names exactly
// (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
// HKEY_PERFORMANCE_DATA, HKEY_PERFORMANCE_TEXT, HKEY_PERFORMANCE_NLSTEXT,
// HKEY_CURRENT_CONFIG, HKEY_DYN_DATA); the subkey is the text between the
// first and the last backslash; the value name is the text after the last
// backslash (empty: the key's default value). Key and value names below the
// root match without regard to ASCII case. As on Windows, backslashes that
// end the key path are ignored ("...\Software\Test\\\Name" and
// CreateRegKey("...\Test\\") work), while a key path that begins with a
// backslash or holds two in a row is a bad path (161) for every function.
//
// Storage on Linux: HKEY_CURRENT_USER lives in one SQLite database per user, by default
// $XDG_CONFIG_HOME/vlcommon/registry.db (~/.config/vlcommon/registry.db when
// XDG_CONFIG_HOME is unset); every other root lives in the machine database,
// by default /var/lib/vlcommon/registry.db. The environment variables
// VLCOMMON_REGISTRY_USER and VLCOMMON_REGISTRY_MACHINE name other files, and
// SetRegistryUserStore / SetRegistryMachineStore override both. Every change
// is one synced transaction that waits up to 5 s for another writer, so
// several processes may use the same store and a crash loses nothing that was
// reported as written. The user store uses a write-ahead log; the machine
// store a rollback journal, so that users who may not write it can still read
// it. A database is created only by CreateRegKey (or by a value written right
// below a root).
//
// Storage on Windows: the registry itself; the store functions below do
// nothing there (the getters give ""). A key or value name that is not UTF-8
// or holds a zero character gives 87; below a root the system does not serve
// there is no key (2).
//
// HKEY_LOCAL_MACHINE\HARDWARE is read-only (writes give 5). On Linux it is
// answered from the running machine: for each processor N = 0, 1, ... the
// key HARDWARE\DESCRIPTION\System\CentralProcessor\N holds
// ProcessorNameString (string), VendorIdentifier (string) and ~MHz (number);
// on Windows the registry's own keys are read.
//
// Result codes (Windows error codes): 0 success, 2 missing key or value,
// 5 access denied (read-only store or the hardware keys), 13 a path that
// cannot be parsed, 87 an invalid parameter, 161 a key path with an empty
// key name (see above), 234 a value larger than the caller's 4-byte number, 1015 a
// damaged database, 1016 any other database failure (Linux); on Windows any
// other code the registry answers.
//
// All functions may be called from any thread; paths and strings are UTF-8.
#pragma once

#include <string>

#include "vlcommon/frame/VLExport.h"

// Reads at most 4 bytes of the value into value, whatever its type; a longer
// value gives 234. On failure value is unchanged.
VLCOMMON_EXPORT unsigned int GetRegKey(const std::string& path, unsigned int& value);

// Reads the value as UTF-16 text, drops one trailing zero character and
// stores the UTF-8 form. On failure value is unchanged.
VLCOMMON_EXPORT unsigned int GetRegKey(const std::string& path, std::string& value);

// Sets the value as a string value in an existing key (2 when the key is
// missing; nothing is created). Stored as UTF-16 with its terminator.
VLCOMMON_EXPORT unsigned int SetRegKey(const std::string& path, const std::string& value);

// Sets the value as a 32-bit number value in an existing key.
VLCOMMON_EXPORT unsigned int SetRegKey(const std::string& path, unsigned int value);

// Deletes the named value; the key stays. An empty value name gives 87; a
// missing key or value gives 2.
VLCOMMON_EXPORT unsigned int DelRegKey(const std::string& path);

// Creates the key "<root>\<subkey>" (no value name here: the whole text after
// the root is the key path) with every missing parent; 0 also when it exists.
// Creates the store's database and its directory when needed.
VLCOMMON_EXPORT unsigned int CreateRegKey(const std::string& keyPath);

// Deletes the key "<root>\<subkey>" with all its subkeys and values. 2 when
// the key is missing; a root itself cannot be deleted (5).
VLCOMMON_EXPORT unsigned int DelRegKeyTree(const std::string& keyPath);

// The user store's database file on Linux, for tests and hosts. An empty
// path returns to the environment variable or the default. Calls in flight
// keep the file they started with. Nothing on Windows.
VLCOMMON_EXPORT void SetRegistryUserStore(const std::string& dbPath);
// The same for the machine store (every root but HKEY_CURRENT_USER).
VLCOMMON_EXPORT void SetRegistryMachineStore(const std::string& dbPath);
// The user store's file currently in use (after setter, environment and
// default); "" on Windows.
VLCOMMON_EXPORT std::string GetRegistryUserStore();
// The same for the machine store.
VLCOMMON_EXPORT std::string GetRegistryMachineStore();
