#include "platform/atl/registrar.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/atl/resource.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/errorinfo.h"
#include "platform/registry/registry.h"

namespace vosk::atl {
namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string Narrow(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// Value data in the registry's form for one script value.
bool EncodeValue(const RegistrarNode& node, DWORD* type, std::vector<BYTE>* data, std::string* error) {
    const std::u16string& text = node.valueText;
    data->clear();
    switch (node.valueType) {
        case u's': {
            *type = REG_SZ;
            data->resize((text.size() + 1) * sizeof(char16_t));
            std::memcpy(data->data(), text.c_str(), data->size());
            return true;
        }
        case u'm': {
            // \0 separates the strings; the list ends with an empty string.
            *type = REG_MULTI_SZ;
            std::u16string multi;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'0') {
                    multi.push_back(0);
                    ++i;
                } else {
                    multi.push_back(text[i]);
                }
            }
            multi.push_back(0);
            multi.push_back(0);
            data->resize(multi.size() * sizeof(char16_t));
            std::memcpy(data->data(), multi.data(), data->size());
            return true;
        }
        case u'd': {
            *type = REG_DWORD;
            std::string digits = Narrow(text);
            char* end = nullptr;
            errno = 0;
            unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
            if (digits.empty() || *end != 0 || errno != 0 || v > 0xFFFFFFFFull) {
                *error = "'" + digits + "' is not a 32-bit number (value of " + Narrow(node.name) + ")";
                return false;
            }
            DWORD dw = static_cast<DWORD>(v);
            data->resize(sizeof dw);
            std::memcpy(data->data(), &dw, sizeof dw);
            return true;
        }
        case u'b': {
            *type = REG_BINARY;
            std::string hex = Narrow(text);
            if (hex.size() % 2 != 0) {
                *error = "binary value of " + Narrow(node.name) + " has an odd number of hex digits";
                return false;
            }
            for (std::size_t i = 0; i < hex.size(); i += 2) {
                char pair[3] = {hex[i], hex[i + 1], 0};
                char* end = nullptr;
                long b = std::strtol(pair, &end, 16);
                if (*end != 0 || !std::isxdigit(static_cast<unsigned char>(pair[0]))) {
                    *error = "binary value of " + Narrow(node.name) + " holds a character that is not hex";
                    return false;
                }
                data->push_back(static_cast<BYTE>(b));
            }
            return true;
        }
    }
    *error = "unknown value type";
    return false;
}

struct Token {
    std::u16string text;
    bool quoted = false;
    int line = 0;
};

class Lexer {
public:
    explicit Lexer(std::u16string_view text) : text_(text) {}

    // False at the end of the text; an unterminated quote sets error_.
    bool Next(Token* token) {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) {
            if (text_[pos_] == u'\n') ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size()) return false;
        token->line = line_;
        token->text.clear();
        if (text_[pos_] == u'\'') {
            token->quoted = true;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size()) {
                    error_ = "unterminated quoted text starting on line " + std::to_string(token->line);
                    return false;
                }
                char16_t c = text_[pos_++];
                if (c == u'\'') {
                    if (pos_ < text_.size() && text_[pos_] == u'\'') {
                        token->text.push_back(u'\'');
                        ++pos_;
                        continue;
                    }
                    return true;
                }
                if (c == u'\n') ++line_;
                token->text.push_back(c);
            }
        }
        token->quoted = false;
        while (pos_ < text_.size() && !IsSpace(text_[pos_])) token->text.push_back(text_[pos_++]);
        return true;
    }
    const std::string& error() const { return error_; }

private:
    std::u16string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::string error_;
};

class Parser {
public:
    explicit Parser(std::u16string_view text) : lexer_(text) { Advance(); }

    bool Parse(std::vector<RegistrarRoot>* roots) {
        while (has_) {
            if (IsBrace(u'{') || IsBrace(u'}')) return Error("a root key name");
            RegistrarRoot root;
            root.rootName = tok_.text;
            Advance();
            if (!Expect(u'{')) return false;
            if (!ParseKeys(&root.keys)) return false;
            roots->push_back(std::move(root));
        }
        if (!lexer_.error().empty()) {
            error_ = lexer_.error();
            return false;
        }
        return true;
    }
    const std::string& error() const { return error_; }

private:
    void Advance() { has_ = lexer_.Next(&tok_); }
    bool IsBrace(char16_t c) const {
        return has_ && !tok_.quoted && tok_.text.size() == 1 && tok_.text[0] == c;
    }
    bool IsWord(std::u16string_view w) const { return has_ && !tok_.quoted && EqualsNoCase(tok_.text, w); }
    bool Error(const char* expected) {
        if (!lexer_.error().empty())
            error_ = lexer_.error();
        else if (!has_)
            error_ = std::string("expected ") + expected + " but the script ends";
        else
            error_ = std::string("expected ") + expected + " on line " + std::to_string(tok_.line) +
                     ", found '" + Narrow(tok_.text) + "'";
        return false;
    }
    bool Expect(char16_t brace) {
        if (!IsBrace(brace)) return Error(brace == u'{' ? "'{'" : "'}'");
        Advance();
        return true;
    }

    // Keys up to and including the closing brace.
    bool ParseKeys(std::vector<RegistrarNode>* keys) {
        for (;;) {
            if (!has_) return Error("'}'");
            if (IsBrace(u'}')) {
                Advance();
                return true;
            }
            RegistrarNode node;
            if (!ParseKey(&node)) return false;
            keys->push_back(std::move(node));
        }
    }

    bool ParseKey(RegistrarNode* node) {
        if (IsWord(u"ForceRemove")) {
            node->flag = RegistrarNode::Flag::ForceRemove;
            Advance();
        } else if (IsWord(u"NoRemove")) {
            node->flag = RegistrarNode::Flag::NoRemove;
            Advance();
        } else if (IsWord(u"Delete")) {
            node->flag = RegistrarNode::Flag::Delete;
            Advance();
        } else if (IsWord(u"val")) {
            node->isValue = true;
            Advance();
        }
        if (!has_ || IsBrace(u'{') || IsBrace(u'}') || (!tok_.quoted && tok_.text == u"="))
            return Error(node->isValue ? "a value name" : "a key name");
        node->name = tok_.text;
        Advance();
        if (has_ && !tok_.quoted && tok_.text == u"=") {
            Advance();
            if (!has_ || tok_.quoted || tok_.text.size() != 1) return Error("a value type (s, d, b or m)");
            char16_t type = Lower(tok_.text[0]);
            if (type != u's' && type != u'd' && type != u'b' && type != u'm')
                return Error("a value type (s, d, b or m)");
            Advance();
            if (!has_ || !tok_.quoted) return Error("a quoted value");
            node->hasValue = true;
            node->valueType = type;
            node->valueText = tok_.text;
            // Values are checked here so that a bad one stops the script before anything is written.
            DWORD regType = 0;
            std::vector<BYTE> data;
            if (!EncodeValue(*node, &regType, &data, &error_)) return false;
            Advance();
        } else if (node->isValue) {
            return Error("'=' after the value name");
        }
        if (IsBrace(u'{')) {
            if (node->isValue) return Error("a key after a named value, not '{'");
            Advance();
            return ParseKeys(&node->children);
        }
        return true;
    }

    Lexer lexer_;
    Token tok_;
    bool has_ = false;
    std::string error_;
};

HKEY RootKey(std::u16string_view name) {
    if (EqualsNoCase(name, u"HKCR") || EqualsNoCase(name, u"HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    if (EqualsNoCase(name, u"HKCU") || EqualsNoCase(name, u"HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    if (EqualsNoCase(name, u"HKLM") || EqualsNoCase(name, u"HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    if (EqualsNoCase(name, u"HKU") || EqualsNoCase(name, u"HKEY_USERS")) return HKEY_USERS;
    return nullptr;
}

class Replayer {
public:
    HRESULT Register(HKEY parent, const std::vector<RegistrarNode>& nodes, const std::u16string& path) {
        for (const RegistrarNode& node : nodes) {
            std::u16string where = path + u"\\" + node.name;
            if (node.isValue) {
                HRESULT hr = SetValue(parent, node.name.c_str(), node, where);
                if (FAILED(hr)) return hr;
                continue;
            }
            if (node.flag == RegistrarNode::Flag::Delete) {
                LONG err = RegDeleteTreeW(parent, node.name.c_str());
                if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return Fail(err, "delete", where);
                continue;
            }
            if (node.flag == RegistrarNode::Flag::ForceRemove) {
                LONG err = RegDeleteTreeW(parent, node.name.c_str());
                if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return Fail(err, "delete", where);
            }
            HKEY key = nullptr;
            LONG err = RegCreateKeyExW(parent, node.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &key, nullptr);
            if (err != ERROR_SUCCESS) return Fail(err, "create", where);
            HRESULT hr = S_OK;
            if (node.hasValue) hr = SetValue(key, nullptr, node, where);
            if (SUCCEEDED(hr)) hr = Register(key, node.children, where);
            RegCloseKey(key);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT Unregister(HKEY parent, const std::vector<RegistrarNode>& nodes, const std::u16string& path) {
        for (const RegistrarNode& node : nodes) {
            std::u16string where = path + u"\\" + node.name;
            if (node.flag == RegistrarNode::Flag::Delete) continue;
            if (node.isValue) {
                LONG err = RegDeleteValueW(parent, node.name.c_str());
                if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
                    return Fail(err, "delete the value", where);
                continue;
            }
            if (node.flag == RegistrarNode::Flag::ForceRemove) {
                LONG err = RegDeleteTreeW(parent, node.name.c_str());
                if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return Fail(err, "delete", where);
                continue;
            }
            HKEY key = nullptr;
            LONG err = RegOpenKeyExW(parent, node.name.c_str(), 0, KEY_ALL_ACCESS, &key);
            if (err == ERROR_FILE_NOT_FOUND) continue;  // nothing of it is registered
            if (err != ERROR_SUCCESS) return Fail(err, "open", where);
            HRESULT hr = Unregister(key, node.children, where);
            DWORD subkeys = 0;
            if (SUCCEEDED(hr) && node.flag != RegistrarNode::Flag::NoRemove) {
                err = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
                if (err != ERROR_SUCCESS) hr = Fail(err, "read", where);
            }
            RegCloseKey(key);
            if (FAILED(hr)) return hr;
            if (node.flag == RegistrarNode::Flag::NoRemove || subkeys != 0) continue;
            err = RegDeleteKeyW(parent, node.name.c_str());
            if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return Fail(err, "delete", where);
        }
        return S_OK;
    }

    const std::string& error() const { return error_; }

private:
    HRESULT SetValue(HKEY key, LPCWSTR name, const RegistrarNode& node, const std::u16string& where) {
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!EncodeValue(node, &type, &data, &error_)) return DISP_E_EXCEPTION;
        LONG err = RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
        if (err != ERROR_SUCCESS) return Fail(err, "set the value of", where);
        return S_OK;
    }
    HRESULT Fail(LONG err, const char* what, const std::u16string& where) {
        error_ = std::string("cannot ") + what + " " + Narrow(where) + " (registry error " +
                 std::to_string(err) + ")";
        return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(err));
    }

    std::string error_;
};

}  // namespace

bool ParseRegistrarScript(std::u16string_view script, std::vector<RegistrarRoot>* roots, std::string* error) {
    Parser parser(script);
    std::vector<RegistrarRoot> parsed;
    if (!parser.Parse(&parsed)) {
        if (error) *error = parser.error();
        return false;
    }
    *roots = std::move(parsed);
    return true;
}

bool ExpandRegistrarScript(std::u16string_view script,
                           const std::vector<std::pair<std::u16string, std::u16string>>& replacements,
                           std::u16string* out, std::string* error) {
    std::u16string result;
    result.reserve(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] != u'%') {
            result.push_back(script[i]);
            continue;
        }
        std::size_t end = script.find(u'%', i + 1);
        if (end == std::u16string_view::npos) {
            if (error) *error = "a '%' without its closing '%'";
            return false;
        }
        std::u16string_view name = script.substr(i + 1, end - i - 1);
        if (name.empty()) {
            result.push_back(u'%');
        } else {
            const std::u16string* found = nullptr;
            for (const auto& [key, item] : replacements)
                if (EqualsNoCase(key, name)) found = &item;
            if (!found) {
                if (error) *error = "no replacement for %" + Narrow(name) + "%";
                return false;
            }
            result += *found;
        }
        i = end;
    }
    *out = std::move(result);
    return true;
}

}  // namespace vosk::atl

std::u16string_view CRegObject::vosk_view(LPCOLESTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

HRESULT CRegObject::AddReplacement(LPCOLESTR key, LPCOLESTR item) {
    if (!key || !*key) return E_INVALIDARG;
    std::u16string k(key);
    std::u16string v(item ? item : u"");
    for (auto& [existing, value] : m_replacements) {
        if (vosk::atl::EqualsNoCase(existing, k)) {
            value = v;
            return S_OK;
        }
    }
    m_replacements.emplace_back(std::move(k), std::move(v));
    return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
    m_replacements.clear();
    return S_OK;
}

HRESULT CRegObject::StringRegister(std::string_view utf8Script) {
    return Run(vosk::Utf8ToUtf16(utf8Script), true);
}
HRESULT CRegObject::StringUnregister(std::string_view utf8Script) {
    return Run(vosk::Utf8ToUtf16(utf8Script), false);
}

HRESULT CRegObject::ResourceRegister(const void* inModule, UINT id, const char* type) {
    return RunResource(inModule, id, type, true);
}
HRESULT CRegObject::ResourceUnregister(const void* inModule, UINT id, const char* type) {
    return RunResource(inModule, id, type, false);
}

HRESULT CRegObject::RunResource(const void* inModule, UINT id, const char* type, bool bRegister) {
    std::string_view data;
    if (!vosk::atl::FindResource(inModule, type ? type : "REGISTRY", id, &data))
        return Fail(HRESULT_FROM_WIN32(1814 /* ERROR_RESOURCE_NAME_NOT_FOUND */),
                    "the library has no " + std::string(type ? type : "REGISTRY") + " resource " +
                        std::to_string(id));
    if (data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    return Run(vosk::Utf8ToUtf16(data), bRegister);
}

HRESULT CRegObject::Fail(HRESULT hr, std::string message) {
    m_lastError = std::move(message);
    // The description also reaches callers that only see the HRESULT and the thread's error info.
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        std::u16string desc = vosk::Utf8ToUtf16("Registration script: " + m_lastError);
        create->SetDescription(desc.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return hr;
}

HRESULT CRegObject::Run(std::u16string_view script, bool bRegister) {
    m_lastError.clear();
    std::u16string expanded;
    std::string error;
    if (!vosk::atl::ExpandRegistrarScript(script, m_replacements, &expanded, &error))
        return Fail(DISP_E_EXCEPTION, error);
    std::vector<vosk::atl::RegistrarRoot> roots;
    if (!vosk::atl::ParseRegistrarScript(expanded, &roots, &error)) return Fail(DISP_E_EXCEPTION, error);
    for (const auto& root : roots)
        if (!vosk::atl::RootKey(root.rootName))
            return Fail(DISP_E_EXCEPTION,
                        "'" + vosk::Utf16ToUtf8(root.rootName) + "' is not a registry root");

    // One rewrite of the registry file for the whole script.
    vosk::RegistryWriteBatch batch;
    vosk::atl::Replayer replayer;
    for (const auto& root : roots) {
        HKEY hroot = vosk::atl::RootKey(root.rootName);
        HRESULT hr = bRegister ? replayer.Register(hroot, root.keys, root.rootName)
                               : replayer.Unregister(hroot, root.keys, root.rootName);
        if (FAILED(hr)) return Fail(hr, replayer.error());
    }
    LONG err = batch.Commit();
    if (err != ERROR_SUCCESS)
        return Fail(HRESULT_FROM_WIN32(static_cast<std::uint32_t>(err)), "cannot write the registry file");
    return S_OK;
}
