// The registry in memory, and its text file.
//
// The file is line-based and meant to be read (and, with care, edited) by people:
//
//     VOSK REGISTRY 1
//     ; comment
//     [HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32]
//     @="/opt/vosk/lib/libvosk_employee.so"
//     "ThreadingModel"="Both"
//     "Count"=dword:0000002a
//
//     END
//
// A key is a line [ROOT\name\name]; the values below it follow as "name"=data lines, @ naming the
// default value. Data is "text" (REG_SZ), expand:"text", multi:"a","b", dword:8 hex digits,
// qword:16 hex digits, hex:01,02 (REG_BINARY) or hex(N):01,02 for a value of type N (hexadecimal),
// the form used for any value whose bytes the readable forms cannot carry exactly. In quoted texts
// \\ is a backslash, \" a quote and \xHH a control character. The END line closes the file: a file
// without it was cut short and does not parse.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace vosk::registry {

enum Root { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kRootCount };
const char* RootName(int root);

struct Value {
    std::string name;  // UTF-8
    DWORD type = 0;
    // The value's bytes as the W calls see them: the string types hold UTF-16 units.
    std::vector<BYTE> data;
};

struct Key {
    std::string name;                                     // UTF-8, as first created
    std::vector<Value> values;                            // in the order they were first set
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name

    Value* FindValue(std::string_view name);
    Key* FindSubkey(std::string_view name);
    // The existing subkey, or a new one when there is none.
    Key* AddSubkey(std::string_view name, bool* created = nullptr);
};

struct Tree {
    Key roots[kRootCount];
    void Clear();
};

std::string Serialize(const Tree& tree);
// On failure returns false with the line number (1-based) and what is wrong; *tree is then
// unspecified.
bool Parse(std::string_view text, Tree* tree, int* errorLine, std::string* error);

}  // namespace vosk::registry
