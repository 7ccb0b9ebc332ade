#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/home.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string MakeTempDir() {
    const char* base = std::getenv("VOSK_HOME");
    std::string root = base && *base ? base : "/tmp";
    vosk::MakeDirectories(root);
    std::string pattern = root + "/regtest-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    return buf.data();
}

std::vector<BYTE> Bytes(const void* p, std::size_t n) {
    auto b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + n);
}

// Each test gets a fresh runtime home of its own.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("VOSK_HOME");
        saved_ = old ? old : "";
        hadHome_ = old != nullptr;
        home_ = MakeTempDir();
        setenv("VOSK_HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        if (hadHome_)
            setenv("VOSK_HOME", saved_.c_str(), 1);
        else
            unsetenv("VOSK_HOME");
    }

    std::string File() const { return home_ + "/registry.txt"; }

    // Moves to a new home holding a copy of the current registry file, so that what follows reads
    // the file afresh, as another program opening the registry would.
    void Reopen() {
        std::string text = ReadFile(File());
        home_ = MakeTempDir();
        setenv("VOSK_HOME", home_.c_str(), 1);
        WriteFile(File(), text);
    }

    HKEY Create(HKEY parent, const char* path) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0)
            << path;
        return k;
    }

    std::string home_;

private:
    std::string saved_;
    bool hadHome_ = false;
};

LONG SetString(HKEY k, const char* name, const char* text) {
    return RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

std::string GetString(HKEY k, const char* name) {
    char buf[512];
    DWORD cb = sizeof buf, type = 0;
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb) != ERROR_SUCCESS)
        return "<missing>";
    return std::string(buf, cb ? cb - 1 : 0);
}

bool KeyExists(HKEY root, const char* path) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// ------------------------------------------------------------------------------------------
// Values of every kind survive the file
// ------------------------------------------------------------------------------------------

TEST_F(RegistryTest, ValuesOfEveryKindReadBackFromMemoryAndFromTheFile) {
    DWORD dword = 0xDEADBEEF;
    std::uint64_t qword = 0x0123456789ABCDEFull;
    const char16_t text[] = u"C:\\Program Files\\caf\u00e9 \"x\"";
    const char16_t expand[] = u"%HOME%/lib";
    const char16_t multi[] = u"one\0two\0\0";
    const char16_t noTerminator[] = {u'a', u'b'};
    const char16_t embeddedZero[] = u"a\0b";
    const char16_t loneSurrogate[] = {0xD800, 0};
    const BYTE binary[] = {0, 1, 2, 0xFF};
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"", REG_SZ, Bytes(u"the default", sizeof(u"the default"))},
        {u"Text", REG_SZ, Bytes(text, sizeof text)},
        {u"Empty", REG_SZ, Bytes(u"", 2)},
        {u"Expand", REG_EXPAND_SZ, Bytes(expand, sizeof expand)},
        {u"Multi", REG_MULTI_SZ, Bytes(multi, sizeof multi)},
        {u"MultiEmpty", REG_MULTI_SZ, Bytes(u"", 2)},
        {u"Dword", REG_DWORD, Bytes(&dword, 4)},
        {u"Qword", REG_QWORD, Bytes(&qword, 8)},
        {u"Binary", REG_BINARY, Bytes(binary, sizeof binary)},
        {u"BinaryEmpty", REG_BINARY, {}},
        {u"None", REG_NONE, Bytes(binary, 3)},
        {u"NoTerminator", REG_SZ, Bytes(noTerminator, sizeof noTerminator)},
        {u"EmbeddedZero", REG_SZ, Bytes(embeddedZero, sizeof embeddedZero)},
        {u"LoneSurrogate", REG_SZ, Bytes(loneSurrogate, sizeof loneSurrogate)},
        {u"ShortDword", REG_DWORD, Bytes(&dword, 2)},
        {u"we\"ird\\name\n\t", REG_SZ, Bytes(u"x", 4)},
    };
    HKEY k = Create(HKEY_LOCAL_MACHINE, "Software\\Kinds");
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), 0);
    RegCloseKey(k);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "in memory" : "after reopening");
        if (pass == 1) Reopen();
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kinds", 0, KEY_READ, &k), 0);
        for (const Case& c : cases) {
            BYTE buf[256];
            DWORD cb = sizeof buf, type = 99;
            ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, buf, &cb), 0) << c.type;
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(std::vector<BYTE>(buf, buf + cb), c.data)
                << "type " << c.type << " size " << c.data.size();
        }
        DWORD values = 0;
        ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                   nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(values, std::size(cases));
        RegCloseKey(k);
    }
}

TEST_F(RegistryTest, TheFileIsReadableTextAndHandWrittenFilesAreRead) {
    HKEY k = Create(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32");
    ASSERT_EQ(SetString(k, nullptr, "/opt/lib/it's.so"), 0);
    ASSERT_EQ(SetString(k, "ThreadingModel", "Both"), 0);
    RegCloseKey(k);
    std::string text = ReadFile(File());
    EXPECT_EQ(text.rfind("VOSK REGISTRY 1\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32]\n"
                        "@=\"/opt/lib/it's.so\"\n\"ThreadingModel\"=\"Both\"\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\nEND\n"));

    WriteFile(File(),
              "VOSK REGISTRY 1\r\n"
              "; written by hand\r\n"
              "[HKEY_CURRENT_USER\\Software\\Vosk\\Settings]\r\n"
              "\"DisableQuickLoad\"=\"1\"\r\n"
              "\"Path\"=expand:\"a\\\\b \\\"q\\\" \\x41\"\r\n"
              "\"Retries\"=dword:1f\r\n"
              "\"List\"=multi:\"x\",\"y\"\r\n"
              "[HKEY_CURRENT_USER\\Software\\Vosk\\Empty]\r\n"
              "END\r\n");
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\vosk\\settings", 0, KEY_READ, &k), 0);
    EXPECT_EQ(GetString(k, "disablequickload"), "1");
    EXPECT_EQ(GetString(k, "Path"), "a\\b \"q\" A");
    DWORD d = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExA(k, "Retries", nullptr, nullptr, reinterpret_cast<BYTE*>(&d), &cb), 0);
    EXPECT_EQ(d, 0x1Fu);
    char multi[16];
    cb = sizeof multi;
    ASSERT_EQ(RegQueryValueExA(k, "List", nullptr, nullptr, reinterpret_cast<BYTE*>(multi), &cb), 0);
    EXPECT_EQ(std::string(multi, cb), std::string("x\0y\0\0", 5));
    RegCloseKey(k);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Vosk\\Empty"));
}

TEST_F(RegistryTest, KeyNamesWithTheFilesPunctuationSurviveIt) {
    const char* names[] = {" lead and trail ", "[bracketed]", "a]b", "semi;colon", "@",
                           "\"quoted\"=x",     "#hash",       "END", "caf\xE9"};
    for (const char* name : names) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_USERS, ("Odd\\" + std::string(name) + "\\Leaf").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  0)
            << name;
        ASSERT_EQ(SetString(k, name, name), 0);
        RegCloseKey(k);
    }
    Reopen();
    HKEY odd = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, "Odd", 0, KEY_READ, &odd), 0);
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyA(odd, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(subkeys, std::size(names));
    RegCloseKey(odd);
    for (const char* name : names) {
        HKEY k = nullptr;
        ASSERT_EQ(
            RegOpenKeyExA(HKEY_USERS, ("Odd\\" + std::string(name) + "\\Leaf").c_str(), 0, KEY_READ, &k), 0)
            << name;
        EXPECT_EQ(GetString(k, name), name);
        RegCloseKey(k);
    }
}

// ------------------------------------------------------------------------------------------
// Names, the size protocol, enumeration
// ------------------------------------------------------------------------------------------

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
    HKEY k = Create(HKEY_CLASSES_ROOT, "VoskEmployee.EEdu\\CLSID");
    DWORD disposition = 0;
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "VOSKEMPLOYEE.eedu\\clsid", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &again, &disposition),
              0);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    ASSERT_EQ(SetString(k, "", "{X}"), 0);
    EXPECT_EQ(GetString(again, nullptr), "{X}");  // null and empty both name the default value
    ASSERT_EQ(SetString(again, "Value", "1"), 0);
    ASSERT_EQ(SetString(k, "VALUE", "2"), 0);  // the same value, its name kept as first written
    RegCloseKey(k);
    RegCloseKey(again);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "voskemployee.EEDU", 0, KEY_READ, &k), 0);
    char name[64];
    DWORD cch = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "CLSID");
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "VoskEmployee.EEdu\\CLSID", 0, KEY_READ, &k), 0);
    cch = sizeof name;
    DWORD cb = 0;
    ASSERT_EQ(RegEnumValueA(k, 1, name, &cch, nullptr, nullptr, nullptr, &cb), 0);
    EXPECT_STREQ(name, "Value");
    EXPECT_EQ(GetString(k, "value"), "2");
    RegCloseKey(k);

    // Windows-1252 letters fold too, through both faces.
    k = Create(HKEY_CURRENT_USER, "Caf\xC9");
    RegCloseKey(k);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "caf\xE9"));
    HKEY w = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"CAF\u00e9", 0, KEY_READ, &w), 0);
    RegCloseKey(w);
}

TEST_F(RegistryTest, QueriesFollowTheSizeProtocolInBothFaces) {
    HKEY k = Create(HKEY_CURRENT_USER, "Sizes");
    ASSERT_EQ(SetString(k, "Name", "caf\xE9"), 0);  // 4 characters + terminator

    struct Case {
        bool wide;
        bool withBuffer;
        DWORD bufferSize;
        LONG expected;
        DWORD reportedSize;
    } cases[] = {
        {false, false, 0, ERROR_SUCCESS, 5}, {false, true, 4, ERROR_MORE_DATA, 5},
        {false, true, 5, ERROR_SUCCESS, 5},  {false, true, 64, ERROR_SUCCESS, 5},
        {true, false, 0, ERROR_SUCCESS, 10}, {true, true, 9, ERROR_MORE_DATA, 10},
        {true, true, 10, ERROR_SUCCESS, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.wide ? "W" : "A") << " buffer " << c.bufferSize);
        BYTE buf[64] = {};
        DWORD cb = c.bufferSize, type = 0;
        BYTE* data = c.withBuffer ? buf : nullptr;
        LONG rc = c.wide ? RegQueryValueExW(k, u"Name", nullptr, &type, data, &cb)
                         : RegQueryValueExA(k, "Name", nullptr, &type, data, &cb);
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(cb, c.reportedSize);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        if (rc == ERROR_SUCCESS && c.withBuffer) {
            if (c.wide)
                EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buf)), u"caf\u00e9");
            else
                EXPECT_STREQ(reinterpret_cast<char*>(buf), "caf\xE9");
        }
    }
    BYTE buf[8];
    EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, buf, nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, &type, nullptr, nullptr), 0);
    EXPECT_EQ(RegQueryValueExA(k, "Missing", nullptr, &type, nullptr, nullptr),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(k);
}

TEST_F(RegistryTest, EnumerationAndCounts) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "Enum");
    for (const char* sub : {"delta", "Alpha", "charlie", "Bravo"}) RegCloseKey(Create(k, sub));
    ASSERT_EQ(SetString(k, "zeta", "1"), 0);
    ASSERT_EQ(SetString(k, "alpha", "12345"), 0);
    DWORD n = 7;
    ASSERT_EQ(RegSetValueExA(k, "number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4), 0);

    std::vector<std::string> keys;
    char name[32];
    DWORD cch = sizeof name;
    for (DWORD i = 0; RegEnumKeyExA(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i) {
        EXPECT_EQ(cch, std::strlen(name));
        keys.push_back(name);
        cch = sizeof name;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
    cch = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(k, 4, name, &cch, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    cch = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExA(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_MORE_DATA));
    char16_t wname[32];
    cch = 32;
    ASSERT_EQ(RegEnumKeyExW(k, 1, wname, &cch, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(wname), u"Bravo");

    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        cch = sizeof name;
        BYTE data[16];
        DWORD cb = sizeof data, type = 0;
        LONG rc = RegEnumValueA(k, i, name, &cch, nullptr, &type, data, &cb);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, 0);
        values.push_back(name);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"zeta", "alpha", "number"}));  // order of first setting
    cch = sizeof name;
    BYTE small[2];
    DWORD cb = sizeof small;
    EXPECT_EQ(RegEnumValueA(k, 1, name, &cch, nullptr, nullptr, small, &cb),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(cb, 6u);

    DWORD subkeys = 0, maxSub = 0, valueCount = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &valueCount,
                               &maxName, &maxData, nullptr, nullptr),
              0);
    EXPECT_EQ(subkeys, 4u);
    EXPECT_EQ(maxSub, 7u);  // "charlie"
    EXPECT_EQ(valueCount, 3u);
    EXPECT_EQ(maxName, 6u);  // "number"
    EXPECT_EQ(maxData, 6u);  // "12345" and its terminator
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &maxData, nullptr, nullptr),
              0);
    EXPECT_EQ(maxData, 12u);  // the same text in UTF-16
    RegCloseKey(k);
}

// ------------------------------------------------------------------------------------------
// Errors
// ------------------------------------------------------------------------------------------

TEST_F(RegistryTest, FailuresAnswerTheWin32Codes) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "Errors\\Child");
    RegCloseKey(k);
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Errors", 0, KEY_READ, &readOnly), 0);
    HKEY closed = Create(HKEY_LOCAL_MACHINE, "Errors");
    RegCloseKey(closed);
    HKEY out = nullptr;
    DWORD one = 1;
    const BYTE* data = reinterpret_cast<BYTE*>(&one);

    struct Case {
        const char* what;
        LONG result;
        LONG expected;
    } cases[] = {
        {"open a missing key", RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Errors\\Nope", 0, KEY_READ, &out),
         ERROR_FILE_NOT_FOUND},
        {"open below a missing key", RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Nope\\Child", 0, KEY_READ, &out),
         ERROR_FILE_NOT_FOUND},
        {"delete a key with subkeys", RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Errors"), ERROR_ACCESS_DENIED},
        {"delete a missing key", RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Errors\\Nope"), ERROR_FILE_NOT_FOUND},
        {"delete a missing tree", RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Nope"), ERROR_FILE_NOT_FOUND},
        {"delete a root", RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED},
        {"delete a value through a read-only handle", RegDeleteValueA(readOnly, "Nope"), ERROR_ACCESS_DENIED},
        {"set through a read-only handle", RegSetValueExA(readOnly, "x", 0, REG_DWORD, data, 4),
         ERROR_ACCESS_DENIED},
        {"create through a read-only handle",
         RegCreateKeyExA(readOnly, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
         ERROR_ACCESS_DENIED},
        {"set through a closed handle", RegSetValueExA(closed, "x", 0, REG_DWORD, data, 4),
         ERROR_INVALID_HANDLE},
        {"close a closed handle", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"close a root", RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS},
        {"a path with a leading backslash",
         RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
         ERROR_BAD_PATHNAME},
        {"an empty name inside a path",
         RegCreateKeyExA(HKEY_LOCAL_MACHINE, "a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
         ERROR_BAD_PATHNAME},
        {"a name with a line break",
         RegCreateKeyExA(HKEY_LOCAL_MACHINE, "a\nb", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"a name longer than 255 characters",
         RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'n').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                         nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"data missing for its size", RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_BINARY, nullptr, 4),
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(RegDeleteValueA(HKEY_LOCAL_MACHINE, "Nope"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "New"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Errors\\New"));
    RegCloseKey(readOnly);
}

TEST_F(RegistryTest, AHandleToADeletedKeyReportsItAndAKeyWithoutChildrenDeletes) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, "Gone\\Leaf");
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Gone\\Leaf"), 0);
    EXPECT_EQ(SetString(k, "x", "y"), static_cast<LONG>(ERROR_KEY_DELETED));
    EXPECT_EQ(GetString(k, "x"), "<missing>");
    RegCloseKey(k);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Gone"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Gone\\Leaf"));
}

// ------------------------------------------------------------------------------------------
// Subtrees
// ------------------------------------------------------------------------------------------

TEST_F(RegistryTest, ADeletedSubtreeIsGoneAfterReopening) {
    for (const char* path : {"CLSID\\{A}\\InprocServer32", "CLSID\\{A}\\ProgID", "CLSID\\{A}\\Programmable",
                             "CLSID\\{B}\\InprocServer32"}) {
        HKEY k = Create(HKEY_CLASSES_ROOT, path);
        ASSERT_EQ(SetString(k, nullptr, path), 0);
        RegCloseKey(k);
    }
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "clsid\\{a}"), 0);
    Reopen();
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{A}"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{B}\\InprocServer32"));
    EXPECT_EQ(ReadFile(File()).find("{A}"), std::string::npos);

    // With no subkey named, the tree below the key goes and the key stays.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{B}", 0, KEY_ALL_ACCESS, &k), 0);
    ASSERT_EQ(SetString(k, "v", "1"), 0);
    ASSERT_EQ(RegDeleteTreeA(k, nullptr), 0);
    RegCloseKey(k);
    Reopen();
    ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{B}"));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{B}", 0, KEY_READ, &k), 0);
    DWORD subkeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(k);
}

// ------------------------------------------------------------------------------------------
// Several processes
// ------------------------------------------------------------------------------------------

// Runs body in a child process; true when it exited with 0.
template <class F>
bool InChild(F body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceBothPersist) {
    // The parent has used the registry (and its lock file) before forking: each child must still
    // lock against the other.
    HKEY base = Create(HKEY_LOCAL_MACHINE, "Race");
    ASSERT_EQ(SetString(base, "parent", "1"), 0);
    RegCloseKey(base);
    constexpr int kWrites = 100;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                std::string key = "Race\\child" + std::to_string(c) + "\\k" + std::to_string(i);
                HKEY k = nullptr;
                ok &= RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &k, nullptr) == 0;
                ok &= SetString(k, "n", std::to_string(i).c_str()) == 0;
                RegCloseKey(k);
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) Reopen();
        for (int c = 0; c < 2; ++c) {
            HKEY k = nullptr;
            std::string key = "Race\\child" + std::to_string(c);
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k), 0);
            DWORD subkeys = 0;
            ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr),
                      0);
            EXPECT_EQ(subkeys, static_cast<DWORD>(kWrites)) << key;
            RegCloseKey(k);
        }
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Race\\child1\\k99", 0, KEY_READ, &base), 0);
        EXPECT_EQ(GetString(base, "n"), "99");
        RegCloseKey(base);
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Race", 0, KEY_READ, &base), 0);
        EXPECT_EQ(GetString(base, "parent"), "1");
        RegCloseKey(base);
    }
}

TEST_F(RegistryTest, ThreadsOfOneProcessWriteAndReadAtOnce) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Threads"));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 25; ++i) {
                std::string key = "Threads\\t" + std::to_string(t) + "_" + std::to_string(i);
                HKEY k = nullptr;
                if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &k, nullptr) != 0 ||
                    SetString(k, "v", key.c_str()) != 0 || GetString(k, "v") != key)
                    ++failures;
                RegCloseKey(k);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    Reopen();
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Threads", 0, KEY_READ, &k), 0);
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(subkeys, 100u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, AnOpenHandleSeesWritesOfAnotherProcess) {
    HKEY k = Create(HKEY_CURRENT_USER, "Shared");
    ASSERT_EQ(SetString(k, "v", "before"), 0);
    EXPECT_EQ(GetString(k, "v"), "before");
    ASSERT_TRUE(InChild([] {
        HKEY c = nullptr;
        return RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_WRITE, &c) == 0 &&
               SetString(c, "v", "after") == 0;
    }));
    EXPECT_EQ(GetString(k, "v"), "after");
    ASSERT_TRUE(InChild([] { return RegDeleteTreeA(HKEY_CURRENT_USER, "Shared") == 0; }));
    EXPECT_EQ(SetString(k, "v", "again"), static_cast<LONG>(ERROR_KEY_DELETED));
    RegCloseKey(k);
}

// The change stamp that caches of the registry rely on: still while nothing changes, moved by a
// write of this process or of another one, by a change of home, and, within a second, by a file
// put in place by hand.
TEST_F(RegistryTest, TheChangeStampMovesWithEveryKindOfChangeAndOnlyThen) {
    HKEY k = Create(HKEY_CURRENT_USER, "Stamp");
    std::uint64_t before = vosk::RegistryChangeStamp();
    EXPECT_EQ(vosk::RegistryChangeStamp(), before) << "nothing changed";
    EXPECT_EQ(GetString(k, "v"), "<missing>");
    EXPECT_EQ(vosk::RegistryChangeStamp(), before) << "a read is no change";

    ASSERT_EQ(SetString(k, "v", "mine"), 0);
    std::uint64_t afterOwn = vosk::RegistryChangeStamp();
    EXPECT_NE(afterOwn, before) << "a write of this process";

    ASSERT_TRUE(InChild([] {
        HKEY c = nullptr;
        return RegOpenKeyExA(HKEY_CURRENT_USER, "Stamp", 0, KEY_WRITE, &c) == 0 && SetString(c, "v", "theirs") == 0;
    }));
    std::uint64_t afterOther = vosk::RegistryChangeStamp();
    EXPECT_NE(afterOther, afterOwn) << "a write of another process";
    RegCloseKey(k);

    Reopen();
    std::uint64_t afterMove = vosk::RegistryChangeStamp();
    EXPECT_NE(afterMove, afterOther) << "another home";

    std::string text = ReadFile(File());
    std::size_t at = text.find("theirs");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "byhand");
    WriteFile(File(), text);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_NE(vosk::RegistryChangeStamp(), afterMove) << "a file replaced by hand, a second later";
}

// ------------------------------------------------------------------------------------------
// A damaged file
// ------------------------------------------------------------------------------------------

TEST_F(RegistryTest, ATruncatedFileIsReportedAndNotOverwritten) {
    for (int i = 0; i < 20; ++i) {
        HKEY k = Create(HKEY_CLASSES_ROOT, ("Key" + std::to_string(i)).c_str());
        ASSERT_EQ(SetString(k, "value", "some text to make the file longer"), 0);
        RegCloseKey(k);
    }
    std::string whole = ReadFile(File());
    std::string cut = whole.substr(0, whole.size() / 2);
    WriteFile(File(), cut);

    testing::internal::CaptureStderr();
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Key0", 0, KEY_READ, &k), static_cast<LONG>(ERROR_BADDB));
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              static_cast<LONG>(ERROR_BADDB));
    EXPECT_EQ(SetString(HKEY_CLASSES_ROOT, "x", "y"), static_cast<LONG>(ERROR_BADDB));
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Key1"), static_cast<LONG>(ERROR_BADDB));
    {
        vosk::RegistryWriteBatch batch;
        EXPECT_EQ(SetString(HKEY_CLASSES_ROOT, "x", "y"), static_cast<LONG>(ERROR_BADDB));
        EXPECT_EQ(batch.Commit(), static_cast<LONG>(ERROR_BADDB));
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(File()), std::string::npos) << err;
    EXPECT_NE(err.find("cut short"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(File()), cut);

    // Once repaired, the registry works again.
    WriteFile(File(), whole);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Key19"));
}

TEST_F(RegistryTest, FilesThatDoNotParseAreEachReportedWithTheirLine) {
    struct Case {
        const char* what;
        std::string text;
        int line;
    } cases[] = {
        {"empty", "", 0},
        {"no signature", "[HKEY_CLASSES_ROOT\\A]\nEND\n", 1},
        {"cut on a line end", "VOSK REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n", 3},
        {"cut in a line", "VOSK REGISTRY 1\n[HKEY_CLASSES_ROOT\\A]\n@=\"x", 3},
        {"unknown root", "VOSK REGISTRY 1\n[HKEY_NOWHERE\\A]\nEND\n", 2},
        {"empty name in path", "VOSK REGISTRY 1\n[HKEY_USERS\\A\\\\B]\nEND\n", 2},
        {"value before any key", "VOSK REGISTRY 1\n\"a\"=\"b\"\nEND\n", 2},
        {"unclosed quote", "VOSK REGISTRY 1\n[HKEY_USERS\\A]\n\"a\"=\"b\nEND\n", 3},
        {"bad escape", "VOSK REGISTRY 1\n[HKEY_USERS\\A]\n\"a\"=\"\\q\"\nEND\n", 3},
        {"bad dword", "VOSK REGISTRY 1\n[HKEY_USERS\\A]\n\"a\"=dword:123456789\nEND\n", 3},
        {"bad hex", "VOSK REGISTRY 1\n[HKEY_USERS\\A]\n\"a\"=hex:1,2\nEND\n", 3},
        {"unknown data", "VOSK REGISTRY 1\n[HKEY_USERS\\A]\n\"a\"=string:x\nEND\n", 3},
        {"text after END", "VOSK REGISTRY 1\nEND\n[HKEY_USERS\\A]\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(File(), c.text);
        testing::internal::CaptureStderr();
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, "A", 0, KEY_READ, &k), static_cast<LONG>(ERROR_BADDB));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(File() + ", line " + std::to_string(c.line) + ":"), std::string::npos) << err;
        EXPECT_EQ(ReadFile(File()), c.text);
    }
}

// ------------------------------------------------------------------------------------------
// Batches
// ------------------------------------------------------------------------------------------

TEST_F(RegistryTest, ABatchWritesTheFileOnceAtItsEnd) {
    HKEY k = Create(HKEY_CLASSES_ROOT, "Batch");
    RegCloseKey(k);
    std::string before = ReadFile(File());
    {
        vosk::RegistryWriteBatch batch;
        for (int i = 0; i < 50; ++i) {
            HKEY c = Create(HKEY_CLASSES_ROOT, ("Batch\\k" + std::to_string(i)).c_str());
            ASSERT_EQ(SetString(c, nullptr, "x"), 0);
            RegCloseKey(c);
        }
        {
            vosk::RegistryWriteBatch nested;  // an inner batch does not write on its own
            ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Batch\\k0"), 0);
        }
        EXPECT_EQ(ReadFile(File()), before);
        EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Batch\\k49"));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Batch\\k0"));
        EXPECT_EQ(batch.Commit(), 0);
    }
    Reopen();
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Batch\\k49"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Batch\\k0"));
}

// ------------------------------------------------------------------------------------------
// The runtime home
// ------------------------------------------------------------------------------------------

TEST(RuntimeHome, FollowsTheEnvironmentAndCreatesTheFolder) {
    std::string base = MakeTempDir();
    const char* homeEnv = std::getenv("HOME");
    const char* voskEnv = std::getenv("VOSK_HOME");
    std::optional<std::string> oldHome, oldVosk;
    if (homeEnv) oldHome = homeEnv;
    if (voskEnv) oldVosk = voskEnv;
    struct Case {
        const char* vosk;
        const char* xdg;
        std::string expected;
    } cases[] = {
        {"/explicit/", nullptr, base + "/explicit"},
        {nullptr, "/xdg", base + "/xdg/vosk"},
        {"", "relative", base + "/home/.local/share/vosk"},  // a relative XDG_DATA_HOME is ignored
        {nullptr, nullptr, base + "/home/.local/share/vosk"},
    };
    setenv("HOME", (base + "/home").c_str(), 1);
    for (const Case& c : cases) {
        if (c.vosk)
            setenv("VOSK_HOME", *c.vosk ? (base + c.vosk).c_str() : "", 1);
        else
            unsetenv("VOSK_HOME");
        if (c.xdg)
            setenv("XDG_DATA_HOME", c.xdg[0] == '/' ? (base + c.xdg).c_str() : c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(vosk::RuntimeHome(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    unsetenv("XDG_DATA_HOME");
    if (oldHome) setenv("HOME", oldHome->c_str(), 1);
    if (oldVosk)
        setenv("VOSK_HOME", oldVosk->c_str(), 1);
    else
        unsetenv("VOSK_HOME");
}

// What the home's watch and the change stamp look at to tell that the home may have moved: every
// change setenv, unsetenv and putenv make, wherever its entry is in the list, even two changes
// that leave the list as long as it was.
TEST(EnvironmentSnapshot, SeesEveryChangeOfTheEnvironment) {
    const std::vector<std::string> names = {"SNAPSHOT_TEST_0", "SNAPSHOT_TEST_1", "SNAPSHOT_TEST_2",
                                            "SNAPSHOT_TEST_3", "SNAPSHOT_TEST_4", "SNAPSHOT_TEST_5",
                                            "SNAPSHOT_TEST_6", "SNAPSHOT_TEST_7", "SNAPSHOT_TEST_8"};
    for (const std::string& name : names) setenv(name.c_str(), "x", 1);
    static char put[] = "SNAPSHOT_TEST_PUT=1";
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"the value of one of the first entries set", [] { setenv("SNAPSHOT_TEST_0", "y", 1); }},
        {"the value of the last entry", [] { setenv("SNAPSHOT_TEST_8", "y", 1); }},
        {"an entry added", [] { setenv("SNAPSHOT_TEST_ADDED", "x", 1); }},
        {"an entry removed", [] { unsetenv("SNAPSHOT_TEST_4"); }},
        {"one removed and another added",
         [] {
             unsetenv("SNAPSHOT_TEST_5");
             setenv("SNAPSHOT_TEST_5B", "x", 1);
         }},
        {"an entry put", [] { putenv(put); }},
    };
    vosk::EnvironmentSnapshot snapshot;
    EXPECT_FALSE(snapshot.Same()) << "never taken";
    for (const Case& c : cases) {
        snapshot.Take();
        EXPECT_TRUE(snapshot.Same()) << c.what;
        c.change();
        EXPECT_FALSE(snapshot.Same()) << c.what;
    }
    for (const std::string& name : names) unsetenv(name.c_str());
    for (const char* name : {"SNAPSHOT_TEST_ADDED", "SNAPSHOT_TEST_5B", "SNAPSHOT_TEST_PUT"}) unsetenv(name);
}

}  // namespace
