// The sample server as a client sees it: registered with vosk-regsvr into a fresh runtime home,
// created by ProgID, called through its vtable and by name, aggregated, and unregistered again.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"
#include "tests/fixtures/run.h"
#include "tests/sample_server/SampleServer.h"

// Tests the path from registration to unloading. Each test has a TempHome that VOSK_HOME points
// to, so the keys written by the vosk-regsvr process are the ones this process reads when it looks
// up a class. The fixture registers the server before each of its tests; the last test uses a
// TempHome alone, because it is about registrations that fail. Small owners free the strings that
// calls hand back, while interface pointers are released by hand, and this must be done before the
// server is asked whether it can unload.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Helpers: the runtime home, running vosk-regsvr, reading the registry, creating objects.
// ---------------------------------------------------------------------------------------------

class TempHome {
public:
    // Makes a new folder below the current VOSK_HOME, or below /tmp when that is unset or empty,
    // and points the variable at it. Child processes started later inherit the setting.
    TempHome() {
        const char* base = std::getenv("VOSK_HOME");
        old_ = base ? base : "";
        std::string root = base && *base ? base : "/tmp";
        vosk::MakeDirectories(root);
        std::string pattern = root + "/sample-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends
        // in a null.
        path_ = mkdtemp(buf.data());
        setenv("VOSK_HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        // The variable is put back before the folder goes. If it was unset it comes back empty,
        // which the constructor treats the same way.
        setenv("VOSK_HOME", old_.c_str(), 1);
        std::error_code ec;
        // The error_code form reports a failure without throwing, which matters in a destructor.
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_;
};

using vosk::test::RunResult;

// Runs vosk-regsvr with the arguments (no shell in between: paths may hold quotes).
RunResult RunRegsvr(const std::vector<std::string>& args, const std::string& scratch) {
    // Callers pass the test's home as scratch folder, so the captured output is removed together
    // with it.
    return vosk::test::RunProgram(REGSVR_PATH, args, scratch + "/regsvr-output.txt");
}

// Returns the text of a value, or a marker text when the key or the value is missing, so a failed
// comparison shows which of the two it was. A null name reads the key's default value.
std::u16string ReadString(const std::u16string& key, const char16_t* name = nullptr) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return u"<missing key>";
    DWORD type = 0, cb = 0;
    std::u16string out = u"<missing value>";
    // The first query asks just for the size in bytes; the second fetches the data into a buffer
    // of that size.
    if (RegQueryValueExW(h, name, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS) {
        // The size counts bytes and a character takes two. The extra unit keeps the text
        // terminated even if the stored data has no null: "Both" stored with its null is 10 bytes,
        // giving 10 / 2 + 1 = 6 units.
        std::u16string buf(cb / 2 + 1, u'\0');
        RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &cb);
        // Copying from the pointer stops at the first null and so drops the padding, which would
        // otherwise make equal texts compare unequal.
        out = buf.c_str();
    }
    RegCloseKey(h);
    return out;
}

// A key without a default value still counts as existing, because ReadString then returns the
// other marker.
bool KeyExists(const std::u16string& key) {
    return ReadString(key) != u"<missing key>";
}

using CanUnloadFn = HRESULT (*)();

HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** ppv) {
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, iid, ppv);
}

// The output pointer is cleared first, since a ProgID that is not found returns before
// CoCreateInstance could clear it.
HRESULT CreateByProgId(const std::u16string& progid, REFIID iid, void** ppv) {
    *ppv = nullptr;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progid.c_str(), &clsid);
    return FAILED(hr) ? hr : CreateInstance(clsid, nullptr, iid, ppv);
}

// The server's own answer to DllCanUnloadNow (the library is loaded already).
HRESULT ServerCanUnloadNow(const std::string& path = SAMPLE_SERVER_PATH) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the question
    // does not load it. The handle still adds a reference, which dlclose gives back.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return E_UNEXPECTED;
    auto fn = reinterpret_cast<CanUnloadFn>(dlsym(lib, "DllCanUnloadNow"));
    // A missing export gives E_UNEXPECTED, as does a library that is not loaded. That is neither
    // S_OK nor S_FALSE, so a test expecting either of them fails.
    HRESULT hr = fn ? fn() : E_UNEXPECTED;
    dlclose(lib);
    return hr;
}

// Owns one VARIANT and clears it at the end of the scope, which frees a string it holds. The value
// constructors delegate to the default one, so the VARIANT is initialized before its type is set.
class Variant {
public:
    Variant() { VariantInit(&v); }
    explicit Variant(const char16_t* text) : Variant() {
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text);
    }
    explicit Variant(LONG n) : Variant() {
        v.vt = VT_I4;
        v.lVal = n;
    }
    ~Variant() { VariantClear(&v); }
    VARIANT v;
};

// Invoke leaves the strings of an EXCEPINFO to its caller to free. Starting from zeros makes the
// destructor harmless when no exception was reported, as SysFreeString accepts null.
struct ExcepInfo : EXCEPINFO {
    ExcepInfo() : EXCEPINFO{} {}
    ~ExcepInfo() {
        SysFreeString(bstrSource);
        SysFreeString(bstrDescription);
        SysFreeString(bstrHelpFile);
    }
};

// ---------------------------------------------------------------------------------------------

class SampleServerTest : public testing::Test {
protected:
    void SetUp() override {
        RunResult r = RunRegsvr({SAMPLE_SERVER_PATH}, home.path());
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_NE(r.output.find("succeeded"), std::string::npos) << r.output;
    }
    // Calls a member by name with the arguments given in order (first argument first).
    HRESULT CallByName(IDispatch* disp, const char16_t* name, std::vector<VARIANT> args, VARIANT* result,
                       ExcepInfo* excep, UINT* argErr, WORD flags = DISPATCH_METHOD) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) return hr;
        // DISPPARAMS wants the last argument first, so {5, 2} is passed as {2, 5}. These are plain
        // copies of the structures; the caller's Variant objects still own the strings.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // No named arguments are passed. That suits methods and property reads, whereas a property
        // put would need DISPID_PROPERTYPUT as a named argument.
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, excep, argErr);
    }

    TempHome home;
};

TEST_F(SampleServerTest, RegistrationWritesTheClassKeysWithTheLibraryPath) {
    std::u16string cls = u"CLSID\\{3C6E1A52-7D4B-4F0A-9B21-5E8D2C4A6B11}";
    // CurVer leads from the ProgID without a version to the versioned one; the tests below create
    // objects through both forms.
    EXPECT_EQ(ReadString(u"Sample.Calculator\\CurVer"), u"Sample.Calculator.1");
    EXPECT_EQ(ReadString(cls + u"\\InprocServer32"), vosk::Utf8ToUtf16(SAMPLE_SERVER_PATH));
    EXPECT_EQ(ReadString(cls + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(ReadString(cls + u"\\TypeLib"), u"{3C6E1A52-7D4B-4F0A-9B21-5E8D2C4A6B10}");
    EXPECT_TRUE(KeyExists(u"Sample.Greeter.1"));
    // The type library is registered with the classes.
    EXPECT_TRUE(KeyExists(u"TypeLib\\{3C6E1A52-7D4B-4F0A-9B21-5E8D2C4A6B10}"));
}

TEST_F(SampleServerTest, CreatedByProgIdAndCalledThroughItsVtable) {
    ICalculator* calc = nullptr;
    ASSERT_EQ(CreateByProgId(u"Sample.Calculator", IID_ICalculator, reinterpret_cast<void**>(&calc)), S_OK);
    LONG sum = 0;
    EXPECT_EQ(calc->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    BSTR label = SysAllocString(u"adder");
    EXPECT_EQ(calc->put_Label(label), S_OK);
    SysFreeString(label);
    label = nullptr;
    // The getter hands out a string that the caller must free, so the pointer was freed and
    // cleared before being used again for output.
    EXPECT_EQ(calc->get_Label(&label), S_OK);
    EXPECT_EQ(vosk::BstrView(label), u"adder");
    SysFreeString(label);
    IGreeter* greeter = nullptr;
    EXPECT_EQ(calc->QueryInterface(IID_IGreeter, reinterpret_cast<void**>(&greeter)), E_NOINTERFACE);
    // The aggregated free-threaded marshaler answers IMarshal; its identity is the calculator's.
    IMarshal* marshal = nullptr;
    ASSERT_EQ(calc->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    calc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    // COM identity is decided by the IUnknown pointer alone: two interfaces belong to one object
    // exactly when both give the same one.
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    marshal->Release();
    calc->Release();
}

TEST_F(SampleServerTest, CalledByNameWithConversionsAndDefaults) {
    IDispatch* disp = nullptr;
    ASSERT_EQ(CreateByProgId(u"Sample.Calculator.1", IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
    Variant five(u"5"), two(2), abc(u"abc"), result;
    // With two arguments only 0 or 1 can be reported, so 99 shows when nothing was written.
    UINT argErr = 99;
    // A text that reads as a number converts to the long parameter.
    ASSERT_EQ(CallByName(disp, u"Add", {five.v, two.v}, &result.v, nullptr, &argErr), S_OK);
    EXPECT_EQ(result.v.vt, VT_I4);
    EXPECT_EQ(result.v.lVal, 7);
    // The omitted optional argument takes its default, 10; names are found in any case.
    VariantClear(&result.v);
    ASSERT_EQ(CallByName(disp, u"add", {five.v}, &result.v, nullptr, &argErr), S_OK);
    EXPECT_EQ(result.v.lVal, 15);
    // A text that is no number: DISP_E_TYPEMISMATCH, naming the argument's position in rgvarg
    // (arguments run last to first there: the first of two is at 1).
    VariantClear(&result.v);
    EXPECT_EQ(CallByName(disp, u"Add", {abc.v, two.v}, &result.v, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
    EXPECT_EQ(CallByName(disp, u"Add", {two.v, abc.v}, &result.v, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    // The bad text is now the last argument and thus first in rgvarg. The variable held 1 from the
    // call before, so 0 must have been newly written.
    EXPECT_EQ(argErr, 0u);
    // A property by name.
    ASSERT_EQ(CallByName(disp, u"Label", {}, &result.v, nullptr, &argErr, DISPATCH_PROPERTYGET), S_OK);
    // No label was set on this object, so just the type of the result is checked.
    EXPECT_EQ(result.v.vt, VT_BSTR);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"NoSuchMember")};
    DISPID id = 0;
    EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    UINT count = 0;
    EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    disp->Release();

    IDispatch* greeter = nullptr;
    ASSERT_EQ(CreateByProgId(u"Sample.Greeter", IID_IDispatch, reinterpret_cast<void**>(&greeter)), S_OK);
    Variant greeting;
    // Greet is called without its argument, and the name in the greeting comes from the
    // parameter's default.
    ASSERT_EQ(CallByName(greeter, u"Greet", {}, &greeting.v, nullptr, &argErr), S_OK);
    EXPECT_EQ(vosk::BstrView(greeting.v.bstrVal), u"Hello, world!");
    greeter->Release();
}

TEST_F(SampleServerTest, FailureWithErrorInfoReachesBothKindsOfCaller) {
    ICalculator* calc = nullptr;
    ASSERT_EQ(CreateByProgId(u"Sample.Calculator", IID_ICalculator, reinterpret_cast<void**>(&calc)), S_OK);
    // Through the vtable: the HRESULT, and the description in the thread's error info.
    BSTR why = SysAllocString(u"the numbers do not add up");
    EXPECT_EQ(calc->Fail(why), E_INVALIDARG);
    IErrorInfo* info = nullptr;
    // GetErrorInfo takes the object off the thread and passes its reference to the caller. It is
    // called straight after the failure, before other calls can replace the information.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR desc = nullptr;
    info->GetDescription(&desc);
    EXPECT_EQ(vosk::BstrView(desc), u"the numbers do not add up");
    SysFreeString(desc);
    info->Release();

    // By name: DISP_E_EXCEPTION, with the description and source in EXCEPINFO.
    Variant text(u"late-bound failure");
    ExcepInfo excep;
    UINT argErr = 0;
    EXPECT_EQ(CallByName(calc, u"Fail", {text.v}, nullptr, &excep, &argErr), DISP_E_EXCEPTION);
    EXPECT_EQ(vosk::BstrView(excep.bstrDescription), u"late-bound failure");
    // The source is the versioned ProgID, although the object was created through the one without
    // a version.
    EXPECT_EQ(vosk::BstrView(excep.bstrSource), u"Sample.Calculator.1");
    // Invoke itself returns DISP_E_EXCEPTION, so the method's own HRESULT is found only here.
    EXPECT_EQ(excep.scode, E_INVALIDARG);
    SysFreeString(why);
    calc->Release();
}

// An outer object that aggregates a calculator and hands ICalculator requests to it.
class Outer final : public IUnknown {
public:
    // Answers IUnknown with itself, which makes it the identity of the whole aggregate, and passes
    // the two calculator interfaces on to the inner object. Other requests are refused with a null
    // pointer, IMarshal among them.
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (iid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner && (iid == IID_ICalculator || iid == IID_IDispatch)) return inner->QueryInterface(iid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG r = --refs;
        if (r == 0) {
            // The inner object's own IUnknown keeps a separate count, so this release ends the
            // calculator together with its outer object.
            if (inner) inner->Release();
            delete this;
        }
        return r;
    }
    // Filled directly by the creating call. It is null until then, which is why QueryInterface and
    // Release test it.
    IUnknown* inner = nullptr;
    // The first reference belongs to the code that creates the object with new.
    ULONG refs = 1;

private:
    // Being private, it leaves Release as the way to destroy the object and rules out an instance
    // on the stack.
    ~Outer() = default;
};

TEST_F(SampleServerTest, AggregatedCalculatorSharesTheOuterIdentityAndUnloadsCleanly) {
    Outer* outer = new Outer;
    // An aggregate must be created through IUnknown, because the outer object needs the inner
    // one's own IUnknown to control its lifetime.
    ASSERT_EQ(CreateInstance(CLSID_Calculator, outer, IID_IUnknown, reinterpret_cast<void**>(&outer->inner)),
              S_OK);
    // The class object refuses anything but IUnknown for an aggregate.
    void* p = nullptr;
    EXPECT_EQ(CreateInstance(CLSID_Calculator, outer, IID_ICalculator, &p), CLASS_E_NOAGGREGATION);

    ICalculator* calc = nullptr;
    ASSERT_EQ(outer->inner->QueryInterface(IID_ICalculator, reinterpret_cast<void**>(&calc)), S_OK);
    IUnknown* viaInner = nullptr;
    // Interfaces of an aggregated object send their IUnknown calls to the outer object, so this
    // asks Outer although it goes through the calculator.
    ASSERT_EQ(calc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaInner)), S_OK);
    IUnknown* viaOuter = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaOuter)), S_OK);
    EXPECT_EQ(viaInner, viaOuter);
    EXPECT_EQ(viaInner, static_cast<IUnknown*>(outer));
    LONG locks = 0;
    ASSERT_EQ(calc->get_Locks(&locks), S_OK);
    EXPECT_EQ(locks, 1);  // the aggregate; no client holds the class object
    // The server must refuse to unload as long as the aggregate lives.
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    viaInner->Release();
    viaOuter->Release();
    calc->Release();
    // The outer count stood at 4: the creator's reference, calc, viaInner and viaOuter. The three
    // releases above leave 1, and this one reaches 0 and releases the inner object, so the server
    // can then unload.
    outer->Release();
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);
}

TEST_F(SampleServerTest, UnregisteringRemovesTheClassesButKeepsTheSharedKey) {
    RunResult r = RunRegsvr({"-u", SAMPLE_SERVER_PATH}, home.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(KeyExists(u"Sample.Calculator"));
    EXPECT_FALSE(KeyExists(u"Sample.Calculator.1"));
    EXPECT_FALSE(KeyExists(u"Sample.Greeter"));
    EXPECT_FALSE(KeyExists(u"CLSID\\{3C6E1A52-7D4B-4F0A-9B21-5E8D2C4A6B11}"));
    // The parent key is shared by all classes, so unregistering may remove only the server's own
    // entries below it.
    EXPECT_TRUE(KeyExists(u"CLSID"));
    EXPECT_FALSE(KeyExists(u"TypeLib\\{3C6E1A52-7D4B-4F0A-9B21-5E8D2C4A6B10}"));
    void* p = nullptr;
    // Creating by CLSID skips the ProgID lookup, so this failure shows that the class entry itself
    // is gone.
    EXPECT_EQ(CreateInstance(CLSID_Calculator, nullptr, IID_ICalculator, &p), REGDB_E_CLASSNOTREG);
}

TEST_F(SampleServerTest, LibraryPathWithASingleQuoteRegistersAndLoads) {
    fs::path dir = fs::path(home.path()) / "it's here";
    fs::create_directories(dir);
    fs::path copy = dir / "libsample_copy.so";
    fs::copy_file(SAMPLE_SERVER_PATH, copy);
    // The fixture has already registered the original library. Registering the copy replaces the
    // path stored for the same classes, so the greeter below is loaded from the quoted folder.
    RunResult r = RunRegsvr({copy.string()}, home.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadString(u"CLSID\\{3C6E1A52-7D4B-4F0A-9B21-5E8D2C4A6B12}\\InprocServer32"),
              vosk::Utf8ToUtf16(copy.string()));
    IGreeter* greeter = nullptr;
    ASSERT_EQ(CreateByProgId(u"Sample.Greeter", IID_IGreeter, reinterpret_cast<void**>(&greeter)), S_OK);
    BSTR name = SysAllocString(u"quote");
    BSTR greeting = nullptr;
    EXPECT_EQ(greeter->Greet(name, &greeting), S_OK);
    EXPECT_EQ(vosk::BstrView(greeting), u"Hello, quote!");
    SysFreeString(name);
    SysFreeString(greeting);
    greeter->Release();
    // The object came from the copy, whose module is now free again.
    EXPECT_EQ(ServerCanUnloadNow(copy.string()), S_OK);
}

TEST(Regsvr, ReportsLibrariesItCannotUseAndFailingCalls) {
    TempHome home;
    // Not a library at all.
    RunResult missing = RunRegsvr({home.path() + "/nothing-here.so"}, home.path());
    // Status 1 stands for a library that could not be loaded or registered; a wrong command line
    // gives 2.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot load"), std::string::npos) << missing.output;
    // A library without the export (the C library's math part will do).
    void* self = dlopen(nullptr, RTLD_NOW);
    Dl_info info{};
    // Asks which file holds dlopen itself. That gives the path of a real library on any system,
    // one that loads but does not export DllRegisterServer.
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&dlopen), &info));
    dlclose(self);
    RunResult noExport = RunRegsvr({info.dli_fname}, home.path());
    EXPECT_EQ(noExport.status, 1);
    EXPECT_NE(noExport.output.find("no DllRegisterServer export"), std::string::npos) << noExport.output;
    // A server whose registration fails: the registry file cannot be written.
    std::string blocked = home.path() + "/blocked";
    // The unnamed stream is closed at the end of this statement, so the file is in place before
    // the tool runs.
    std::ofstream(blocked) << "a file where the home folder should be";
    // The home would lie below a regular file, so its folder cannot be created.
    setenv("VOSK_HOME", (blocked + "/home").c_str(), 1);
    RunResult failing = RunRegsvr({SAMPLE_SERVER_PATH}, home.path());
    // The variable is put back before the checks, so the last run uses the usable home again. The
    // output file was not affected, as its folder is passed separately.
    setenv("VOSK_HOME", home.path().c_str(), 1);
    EXPECT_EQ(failing.status, 1);
    EXPECT_NE(failing.output.find("DllRegisterServer in"), std::string::npos) << failing.output;
    EXPECT_NE(failing.output.find("failed with 0x"), std::string::npos) << failing.output;
    // Nothing to do is a usage error.
    EXPECT_EQ(RunRegsvr({}, home.path()).status, 2);
}

}  // namespace
