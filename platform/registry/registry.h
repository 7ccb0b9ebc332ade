// The registry: a persistent tree of keys holding typed values, under four predefined roots, with
// the Reg* calls of the Win32 API.
//
// Every installation keeps its registry in one text file, registry.txt in the runtime home
// (home.h). Each change is read-modify-write under an exclusive lock of registry.lock beside it and
// replaces the file atomically (temporary file, then rename), so several processes may read and
// write at once; a reader sees the last committed state of the file. A file that does not parse is
// reported (ERROR_BADDB, with a message on stderr naming the file and line) and never overwritten.
//
// Key and value names are case-insensitive and case-preserving; the default value of a key has the
// empty name. The A calls take Windows-1252 texts, the W calls UTF-16. Results are Win32 error
// codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ...).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/wintypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The predefined roots. Like the originals they are sign-extended 32-bit values, never valid
// pointers; closing one does nothing.
#define VOSK_PREDEFINED_HKEY(n) \
    (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(n))))
#define HKEY_CLASSES_ROOT VOSK_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER VOSK_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE VOSK_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS VOSK_PREDEFINED_HKEY(0x80000003u)

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights asked for when a key is opened. Reading and writing through a handle check them as
// Windows does: setting a value needs KEY_SET_VALUE, reading one KEY_QUERY_VALUE, and so on.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// Accepted; the key is stored like any other (there is no reboot here to forget it at).
constexpr DWORD REG_OPTION_VOLATILE = 1;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens subKey (a path of names separated by backslashes) below hKey, creating what is missing.
// *lpdwDisposition (optional) says REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);

// Opens an existing key; a null or empty subKey opens hKey itself again. ERROR_FILE_NOT_FOUND when
// a key on the path is missing.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);

LONG RegCloseKey(HKEY hKey);
// Every change is on disk when its call returns; kept for callers that flush.
LONG RegFlushKey(HKEY hKey);

// Sets a value (null or empty name: the key's default value). cbData counts bytes, the
// terminating zero of a string included.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);

// Reads a value. lpType, lpData and lpcbData are each optional; with lpData null, *lpcbData receives
// the size needed; with a buffer too small, ERROR_MORE_DATA and *lpcbData receives the size needed.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);

// The dwIndex-th subkey in the order of their names (case-insensitive); ERROR_NO_MORE_ITEMS past the
// end. *lpcchName holds the buffer's size in characters on entry and the name's length (without the
// terminator) on return; ERROR_MORE_DATA when the name does not fit. Keys have no class and no
// recorded write time here: the class is empty and the time zero.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// The dwIndex-th value in the order the values were first set.
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, as on Windows); an empty
// subKey names hKey itself. The roots cannot be deleted.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes subKey with everything below it; with a null subKey, empties hKey (values and subkeys)
// but keeps it.
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Counts and sizes: subkeys, longest subkey name (characters), values, longest value name
// (characters), longest value data (bytes). Every pointer is optional.
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime);
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime);

// The undecorated names are the 8-bit forms, as in a program built without UNICODE.
inline LONG RegCreateKeyEx(HKEY k, LPCSTR s, DWORD r, LPSTR c, DWORD o, REGSAM sam,
                           const LPSECURITY_ATTRIBUTES sa, PHKEY out, LPDWORD disp) {
    return RegCreateKeyExA(k, s, r, c, o, sam, sa, out, disp);
}
inline LONG RegCreateKey(HKEY k, LPCSTR s, PHKEY out) {
    return RegCreateKeyA(k, s, out);
}
inline LONG RegOpenKeyEx(HKEY k, LPCSTR s, DWORD o, REGSAM sam, PHKEY out) {
    return RegOpenKeyExA(k, s, o, sam, out);
}
inline LONG RegOpenKey(HKEY k, LPCSTR s, PHKEY out) {
    return RegOpenKeyA(k, s, out);
}
inline LONG RegSetValueEx(HKEY k, LPCSTR n, DWORD r, DWORD t, const BYTE* d, DWORD cb) {
    return RegSetValueExA(k, n, r, t, d, cb);
}
inline LONG RegQueryValueEx(HKEY k, LPCSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD cb) {
    return RegQueryValueExA(k, n, r, t, d, cb);
}
inline LONG RegEnumKeyEx(HKEY k, DWORD i, LPSTR n, LPDWORD cch, LPDWORD r, LPSTR c, LPDWORD cchc,
                         PFILETIME ft) {
    return RegEnumKeyExA(k, i, n, cch, r, c, cchc, ft);
}
inline LONG RegEnumValue(HKEY k, DWORD i, LPSTR n, LPDWORD cch, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD cb) {
    return RegEnumValueA(k, i, n, cch, r, t, d, cb);
}
inline LONG RegDeleteKey(HKEY k, LPCSTR s) {
    return RegDeleteKeyA(k, s);
}
inline LONG RegDeleteTree(HKEY k, LPCSTR s) {
    return RegDeleteTreeA(k, s);
}
inline LONG RegDeleteValue(HKEY k, LPCSTR n) {
    return RegDeleteValueA(k, n);
}
inline LONG RegQueryInfoKey(HKEY k, LPSTR c, LPDWORD cchc, LPDWORD r, LPDWORD nk, LPDWORD mk, LPDWORD mc,
                            LPDWORD nv, LPDWORD mvn, LPDWORD mv, LPDWORD sd, PFILETIME ft) {
    return RegQueryInfoKeyA(k, c, cchc, r, nk, mk, mc, nv, mvn, mv, sd, ft);
}

namespace vosk {

// The registry file of the current runtime home.
std::string RegistryFilePath();

// A number that moves whenever the registry of the current runtime home may have changed since it
// was last taken, for caches of what was read from it (class creation keeps the servers it found).
// It moves at once on a write of any process of the home (writers count their writes in the
// home's registry.gen, which readers map), on a change of home, and, for a file replaced by other
// means, within a second (the file's status is looked at no more often). Taking it otherwise
// costs no system call.
std::uint64_t RegistryChangeStamp();

// Gathers the registry writes of the calling thread into one rewrite of the file, for callers
// that write many keys at once (registering a server writes hundreds). From construction to
// Commit (or destruction) the file stays locked against other processes' writers and other
// threads of this process wait for their registry calls; writes made meanwhile are visible to
// this thread at once and reach the file together. Batches on one thread may nest; the
// outermost one writes.
class RegistryWriteBatch {
public:
    RegistryWriteBatch();
    ~RegistryWriteBatch();
    RegistryWriteBatch(const RegistryWriteBatch&) = delete;
    RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;

    // Writes what was gathered and ends the batch; ERROR_SUCCESS or the failure of the write
    // (then nothing of the batch is on disk). Later calls answer ERROR_SUCCESS.
    LONG Commit();

private:
    bool open_ = true;
};

}  // namespace vosk
