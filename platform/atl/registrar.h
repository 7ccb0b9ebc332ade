// The registrar: replays a registration script into the registry, writing its keys and values
// (register mode) or removing them again (unregister mode).
//
// Script format. Tokens are separated by white space; a token in single quotes may hold spaces, and
// '' inside it stands for one quote. Before parsing, every %NAME% is replaced by the text added
// with AddReplacement (%% stands for one percent sign); an unknown name is an error.
//
//     HKCR                                        root: HKCR, HKCU, HKLM, HKU or the long names
//     {
//         Thing.Name = s 'Thing Class'            key with its default value
//         {
//             CLSID = s '{...}'
//         }
//         NoRemove CLSID                          kept when unregistering
//         {
//             ForceRemove {...} = s 'Thing Class' deleted with its subtree before it is written
//             {
//                 InprocServer32 = s '%MODULE%'
//                 {
//                     val ThreadingModel = s 'Both'   a named value of the key around it
//                 }
//             }
//         }
//         Delete Old.Name                         deleted when registering, ignored otherwise
//     }
//
// Value types: s (string), d (32-bit number, decimal or 0x hex), b (hex bytes), m (strings
// separated by \0). Unregistering removes a ForceRemove key with its subtree, removes the named
// values of the script, and removes any other key the script names once it has no subkeys left,
// so keys that others added below it survive; NoRemove keys stay.
//
// The whole script is parsed before anything is written, so a script with an error changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/types.h"

namespace vosk::atl {

// One key or named value of a parsed script.
struct RegistrarNode {
    enum class Flag { None, ForceRemove, NoRemove, Delete };
    Flag flag = Flag::None;
    bool isValue = false;  // a `val` line
    std::u16string name;
    bool hasValue = false;   // key's default value, or the named value's data
    char16_t valueType = 0;  // 's', 'd', 'b' or 'm'
    std::u16string valueText;
    std::vector<RegistrarNode> children;
};

struct RegistrarRoot {
    std::u16string rootName;  // as written (HKCR, HKEY_CLASSES_ROOT, ...)
    std::vector<RegistrarNode> keys;
};

// Parses a script whose replacements are already made. On failure returns false with a message
// naming the token and its line.
bool ParseRegistrarScript(std::u16string_view script, std::vector<RegistrarRoot>* roots, std::string* error);

// Makes the %NAME% replacements (names compared without regard to case). False with a message for
// an unknown name or an unterminated %.
bool ExpandRegistrarScript(std::u16string_view script,
                           const std::vector<std::pair<std::u16string, std::u16string>>& replacements,
                           std::u16string* out, std::string* error);

}  // namespace vosk::atl

class CRegObject {
public:
    // %key% in a script becomes item. A later addition of the same key replaces the earlier one.
    HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item);
    HRESULT ClearReplacements();

    // Replays a script given as text (UTF-16, or UTF-8 for the char forms).
    HRESULT StringRegister(LPCOLESTR script) { return Run(vosk_view(script), true); }
    HRESULT StringUnregister(LPCOLESTR script) { return Run(vosk_view(script), false); }
    HRESULT StringRegister(std::string_view utf8Script);
    HRESULT StringUnregister(std::string_view utf8Script);

    // Replays resource (type, id) of the library holding inModule (a text in UTF-8).
    HRESULT ResourceRegister(const void* inModule, UINT id, const char* type = "REGISTRY");
    HRESULT ResourceUnregister(const void* inModule, UINT id, const char* type = "REGISTRY");

    // What went wrong in the last failed call, for messages; empty after a success.
    const std::string& LastError() const { return m_lastError; }

private:
    static std::u16string_view vosk_view(LPCOLESTR s);
    HRESULT Run(std::u16string_view script, bool bRegister);
    HRESULT RunResource(const void* inModule, UINT id, const char* type, bool bRegister);
    HRESULT Fail(HRESULT hr, std::string message);

    std::vector<std::pair<std::u16string, std::u16string>> m_replacements;
    std::string m_lastError;
};
