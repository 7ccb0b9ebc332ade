// The engine as the paycheck script host drives it: named items with global members, the
// script's globals through GetScriptDispatch, expressions, and errors reported to the site.
#include <gtest/gtest.h>

#include <thread>

#include "platform/registry/registry.h"
#include "platform/script/objects.h"
#include "platform/script/vbscript.h"
#include "tests/platform/script/test_host.h"

#include "platform/com/objbase.h"

namespace vosk::script::test {
namespace {

// A host object like the paycheck host: transaction amounts read and written by index.
struct HostFixture : ::testing::Test {
    // The fixture keeps one reference of its own until TearDown. Once the engine has closed, that
    // is the only one left, which the test of Close relies on.
    FakeObject* scripter = new FakeObject();
    FakeSite site;
    IActiveScript* engine = nullptr;
    IActiveScriptParse* parse = nullptr;
    // Starting amounts that the tests compute from. Reading a missing index with operator[] adds
    // it as 0, so a check that an index was not written has to use count().
    std::map<int, double> amounts{{0, 10.0}, {1, 20.0}};
    std::vector<std::string> messages;

    void SetUp() override {
        // Arguments reach these handlers in script order, a[0] being the first one written. An
        // index with no amount fails with E_INVALIDARG, which a script sees as the runtime error
        // "Invalid procedure call or argument".
        scripter->add(u"GetAmount", [this](std::vector<VARIANT*>& a, VARIANT* r, WORD) {
            Value idx = FromVariant(a.at(0));
            auto it = amounts.find(ToLong(idx));
            if (it == amounts.end()) return E_INVALIDARG;
            r->vt = VT_R8;
            r->dblVal = it->second;
            return S_OK;
        });
        // Creates the index if it is new, so scripts can write to indexes that were not there at
        // the start. Any count other than two is refused before the map is touched.
        scripter->add(u"SetAmount", [this](std::vector<VARIANT*>& a, VARIANT*, WORD) {
            if (a.size() != 2) return DISP_E_BADPARAMCOUNT;
            amounts[ToLong(FromVariant(a[0]))] = ToDouble(FromVariant(a[1]));
            return S_OK;
        });
        scripter->add(u"DebugMsg", [this](std::vector<VARIANT*>& a, VARIANT*, WORD) {
            messages.push_back(A(ToString(FromVariant(a.at(0)))));
            return S_OK;
        });
        site.items[u"scripter"] = scripter;
        ASSERT_EQ(CreateEngine(IID_IActiveScript, reinterpret_cast<void**>(&engine)), S_OK);
        ASSERT_EQ(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse)), S_OK);
        // The site goes in first, so it hears the change to the initialized state. The item is
        // added after InitNew, with SCRIPTITEM_GLOBALMEMBERS so that scripts can write GetAmount
        // as well as Scripter.GetAmount.
        ASSERT_EQ(engine->SetScriptSite(&site), S_OK);
        ASSERT_EQ(parse->InitNew(), S_OK);
        ASSERT_EQ(engine->AddNamedItem(u"Scripter",
                                       SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS),
                  S_OK);
    }
    void TearDown() override {
        // Close makes the engine drop its references to the host object, so the last Release below
        // is the one that gives up the fixture's own. One test closes the engine itself, so Close
        // also gets called a second time here.
        engine->Close();
        parse->Release();
        engine->Release();
        scripter->Release();
    }
    // Parses statements, not an expression: no flags and no result. `line` is the number given to
    // the first line of the text, counted from 0 by default, and reported errors count on from it.
    HRESULT Parse(const std::string& code, ULONG line = 0) {
        std::u16string text = U(code);
        return parse->ParseScriptText(text.c_str(), u"Scripter", nullptr, nullptr, 0, line, 0, nullptr,
                                      nullptr);
    }
    // On a fresh engine the top-level code runs inside SetScriptState, so its runtime errors come
    // back from there. On an engine already connected it runs inside Parse, and the state change
    // that follows must still return S_OK. A text that fails to parse leaves the state as it was.
    HRESULT Start(const std::string& code) {
        HRESULT hr = Parse(code);
        if (FAILED(hr)) return hr;
        return engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    }
    // The caller owns the returned reference and must release it. The null item name asks for the
    // script's global names.
    IDispatch* Globals() {
        IDispatch* d = nullptr;
        EXPECT_EQ(engine->GetScriptDispatch(nullptr, &d), S_OK);
        return d;
    }
    // Calls a global procedure the way a host does: name to DISPID, then Invoke. A name that is
    // not found returns the lookup's error and nothing is invoked. The VARIANTs are copied bit by
    // bit, so strings in them still belong to the caller, who clears them afterwards.
    HRESULT Call(const std::u16string& name, std::vector<VARIANT> argsInScriptOrder = {},
                 VARIANT* result = nullptr) {
        IDispatch* d = Globals();
        // GetIDsOfNames takes pointers to writable text, hence a local copy of the const name.
        std::u16string n = name;
        LPOLESTR names[1] = {n.data()};
        DISPID id = 0;
        HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
        if (SUCCEEDED(hr)) {
            // DISPPARAMS holds the last argument first: for (code, idx, det) the array is det,
            // idx, code.
            std::vector<VARIANT> rev(argsInScriptOrder.rbegin(), argsInScriptOrder.rend());
            DISPPARAMS dp{rev.empty() ? nullptr : rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
            EXCEPINFO ei{};
            hr = d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dp, result, &ei, nullptr);
            // The caller of Invoke owns the strings in EXCEPINFO. They start as null, and
            // SysFreeString accepts null, so no check for an error is needed.
            SysFreeString(ei.bstrDescription);
            SysFreeString(ei.bstrSource);
            SysFreeString(ei.bstrHelpFile);
        }
        d->Release();
        return hr;
    }
};

TEST_F(HostFixture, GlobalMembersAreCalledAsFunctions) {
    // Here x is 20, so SetAmount stores 21 at index 0. The message then reads that back: 21 + 20
    // gives "total 41", which shows that the write was visible to the next statement.
    ASSERT_EQ(Start("Dim x\nx = GetAmount(1)\nSetAmount 0, x + 1\nDebugMsg \"total \" & (GetAmount(0) + x)"),
              S_OK);
    EXPECT_TRUE(site.errors.empty());
    EXPECT_EQ(amounts[0], 21.0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "total 41");
    // The item is reachable by its own name too.
    ASSERT_EQ(Start("Scripter.SetAmount 5, 1.5"), S_OK);
    // The engine was connected by the first Start, so this text ran while it was being parsed.
    EXPECT_EQ(amounts[5], 1.5);
}

TEST_F(HostFixture, TopLevelCodeWaitsForConnectedState) {
    ASSERT_EQ(Parse("SetAmount 7, 70"), S_OK);
    // count() is used because amounts[7] would itself create the entry.
    EXPECT_EQ(amounts.count(7), 0u);
    ASSERT_EQ(engine->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
    EXPECT_EQ(amounts[7], 70.0);
    // Once connected, later texts run as soon as they are parsed.
    ASSERT_EQ(Parse("SetAmount 8, 80"), S_OK);
    EXPECT_EQ(amounts[8], 80.0);
    SCRIPTSTATE st;
    engine->GetScriptState(&st);
    EXPECT_EQ(st, SCRIPTSTATE_CONNECTED);
}

TEST_F(HostFixture, ScriptDispatchCallsSubsByName) {
    ASSERT_EQ(Start("Sub PaycheckCalculator_PreCalculatePay\n SetAmount 0, GetAmount(0) * 2\nEnd Sub"), S_OK);
    // Connecting only defined the Sub. The amount changes when the host calls it: 10 to 20, then
    // 20 to 40 on the second call.
    EXPECT_EQ(amounts[0], 10.0);
    EXPECT_EQ(Call(u"PaycheckCalculator_PreCalculatePay"), S_OK);
    EXPECT_EQ(amounts[0], 20.0);
    EXPECT_EQ(Call(u"paycheckcalculator_precalculatepay"), S_OK) << "names are case-insensitive";
    EXPECT_EQ(amounts[0], 40.0);
    EXPECT_EQ(Call(u"PaycheckCalculator_NoSuchEvent"), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(Call(u"GetAmount"), DISP_E_UNKNOWNNAME) << "host members are not script globals";
}

// The dispatch folds a name as the language does: A-Z and the Latin-1 capitals, not letters
// beyond Latin-1; a name longer than a short one is found the same way.
TEST_F(HostFixture, ScriptDispatchFoldsNamesAsTheLanguageDoes) {
    const std::string longName(80, 'q');
    ASSERT_EQ(Start("Sub Größe_Änderung\n SetAmount 0, 1\nEnd Sub\n"
                    "Sub Ā1\n SetAmount 1, 1\nEnd Sub\n"
                    "Sub " + longName + "_Long\n SetAmount 2, 1\nEnd Sub"),
              S_OK);
    // Folding must reach every character of a long name, and the comparison must cover its whole
    // length: one extra X at the end is a different name.
    const std::u16string upperLong = std::u16string(80, u'Q') + u"_LONG";
    // ß has no capital within Latin-1, so it stays ß in the upper-case spelling and is never
    // expanded to SS. Ā (U+0100) lies just past Latin-1, so it matches itself but not ā.
    struct Case {
        std::u16string name;
        HRESULT expected;
    };
    for (const Case& c : std::vector<Case>{
             {u"Größe_Änderung", S_OK},
             {u"GRÖßE_ÄNDERUNG", S_OK},
             {u"größe_änderung", S_OK},
             {u"GROESSE_AENDERUNG", DISP_E_UNKNOWNNAME},
             {u"Ā1", S_OK},
             {u"ā1", DISP_E_UNKNOWNNAME},
             {upperLong, S_OK},
             {upperLong + u"X", DISP_E_UNKNOWNNAME},
         }) {
        SCOPED_TRACE(A(c.name));
        EXPECT_EQ(Call(c.name), c.expected);
    }
}

// Seven positional arguments arrive in script order although DISPPARAMS holds them reversed.
TEST_F(HostFixture, InvokePassesArgumentsInScriptOrder) {
    // The script joins all seven parameters with bars, so two arguments changing places would show
    // in the text. It also stores hours * rate, 8 * 12.5 = 100, at the index passed as the second
    // argument.
    ASSERT_EQ(
        Start("Dim seen\nSub PaycheckCalculator_ExtendDetail(code, idx, det, detCode, hours, rate, amount)\n"
              " seen = code & \"|\" & idx & \"|\" & det & \"|\" & detCode & \"|\" & hours & \"|\" & rate & "
              "\"|\" & amount\n"
              " SetAmount idx, hours * rate\nEnd Sub"),
        S_OK);
    std::vector<VARIANT> args(7);
    for (auto& v : args) VariantInit(&v);
    args[0].vt = VT_BSTR, args[0].bstrVal = SysAllocString(u"OT");
    args[1].vt = VT_I4, args[1].lVal = 1;
    args[2].vt = VT_BSTR, args[2].bstrVal = SysAllocString(u"E");
    args[3].vt = VT_BSTR, args[3].bstrVal = SysAllocString(u"REG");
    args[4].vt = VT_R8, args[4].dblVal = 8;
    args[5].vt = VT_R8, args[5].dblVal = 12.5;
    args[6].vt = VT_R8, args[6].dblVal = 0;
    EXPECT_EQ(Call(u"PaycheckCalculator_ExtendDetail", args), S_OK);
    // Call worked on shallow copies, so the strings allocated above are still this test's to free,
    // once each.
    for (auto& v : args) VariantClear(&v);
    EXPECT_EQ(amounts[1], 100.0);
    VARIANT seen;
    IDispatch* d = Globals();
    std::u16string n = u"seen";
    LPOLESTR names[1] = {n.data()};
    DISPID id = 0;
    ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // A script's global variable is read as a property of the same dispatch that runs its Subs.
    // The string returned belongs to the caller and is cleared below.
    ASSERT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &seen, nullptr, nullptr), S_OK);
    d->Release();
    EXPECT_EQ(A(std::u16string(vosk::BstrView(seen.bstrVal))), "OT|1|E|REG|8|12.5|0");
    VariantClear(&seen);
}

TEST_F(HostFixture, WrongArgumentCountIsRefused) {
    ASSERT_EQ(Start("Sub One(a)\nEnd Sub"), S_OK);
    // The Sub declares one parameter and gets none. The count is not made up with an empty value.
    EXPECT_EQ(Call(u"One"), DISP_E_BADPARAMCOUNT);
}

// A by-reference VARIANT argument receives what the script assigned to its ByRef parameter.
TEST_F(HostFixture, ByRefArgumentIsWrittenBack) {
    ASSERT_EQ(Start("Sub Keep(v)\n v = v & \"!\"\nEnd Sub\nFunction Answer()\n Answer = 42\nEnd Function"),
              S_OK);
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_BSTR;
    inner.bstrVal = SysAllocString(u"hi");
    VARIANT ref;
    VariantInit(&ref);
    // ref only points at inner and owns nothing. The script's new string lands in inner, so inner
    // alone is cleared afterwards.
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &inner;
    EXPECT_EQ(Call(u"Keep", {ref}), S_OK);
    EXPECT_EQ(A(std::u16string(vosk::BstrView(inner.bstrVal))), "hi!");
    VariantClear(&inner);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(u"Answer", {}, &result), S_OK);
    // A whole number as small as 42 is an Integer in the language, so the host gets VT_I2 and
    // reads iVal, not lVal.
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 42);
}

TEST_F(HostFixture, ExpressionReturnsItsValue) {
    ASSERT_EQ(Start("Dim rate: rate = 0.5"), S_OK);
    VARIANT v;
    // An expression sees both the host's members and the script's own variables: 20 * 0.5 + 1 =
    // 11.
    std::u16string e = u"GetAmount(1) * rate + 1";
    ASSERT_EQ(parse->ParseScriptText(e.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &v,
                                     nullptr),
              S_OK);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 11.0);
    std::u16string t = u"\"a\" & 1";
    ASSERT_EQ(parse->ParseScriptText(t.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &v,
                                     nullptr),
              S_OK);
    EXPECT_EQ(A(std::u16string(vosk::BstrView(v.bstrVal))), "a1");
    VariantClear(&v);
    // Not an expression: the parse fails and the site hears of it.
    std::u16string bad = u"x = ";
    EXPECT_TRUE(FAILED(parse->ParseScriptText(bad.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                              SCRIPTTEXT_ISEXPRESSION, &v, nullptr)));
    // v was cleared just above, so this shows that the failed parse put no value in it.
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(site.errors.size(), 1u);
}

TEST_F(HostFixture, RuntimeErrorInCalledSubReachesSite) {
    ASSERT_EQ(Start("Sub PaycheckCalculator_PostCheckCalculation\n Dim x\n x = GetAmount(99)\nEnd Sub"),
              S_OK);
    // GetAmount has no index 99, so its E_INVALIDARG becomes a runtime error inside the Sub. The
    // caller gets a failure code, and the site gets the details.
    EXPECT_TRUE(FAILED(Call(u"PaycheckCalculator_PostCheckCalculation")));
    ASSERT_EQ(site.errors.size(), 1u);
    // Lines count from 0: the Sub line is 0, Dim is 1 and the failing call is 2. The line text
    // keeps its leading space.
    EXPECT_EQ(site.errors[0].line, 2u);
    EXPECT_EQ(A(site.errors[0].description), "Invalid procedure call or argument");
    EXPECT_EQ(A(site.errors[0].lineText), " x = GetAmount(99)");
}

TEST_F(HostFixture, ErrorLinesCountFromTheStartingLine) {
    EXPECT_TRUE(FAILED(Parse("Dim a\nIf a Then", 10)));
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].line, 11u);
    EXPECT_EQ(site.errors[0].scode, ErrorHResult(1014));
}

TEST_F(HostFixture, TopLevelErrorStopsTheRest) {
    EXPECT_TRUE(FAILED(Start("SetAmount 0, 1\nSetAmount 0, 1 / 0\nSetAmount 0, 3")));
    EXPECT_EQ(amounts[0], 1.0);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].line, 1u);
    EXPECT_EQ(site.errors[0].scode, ErrorHResult(11));
}

// A script object handed to the host is an IDispatch with its public members.
TEST_F(HostFixture, ScriptClassInstanceSeenAsIDispatch) {
    IDispatch* kept = nullptr;
    scripter->add(u"Keep", [&kept](std::vector<VARIANT*>& a, VARIANT*, WORD) {
        Value v = FromVariant(a.at(0));
        kept = v.obj;
        // The handler's own value lasts only for the call, so the test takes a reference to keep
        // the object beyond it.
        kept->AddRef();
        return S_OK;
    });
    ASSERT_EQ(Start("Class Rec\n Public Amount\n Private secret\n Function Twice()\n  Twice = Amount * 2\n "
                    "End Function\nEnd Class\n"
                    "Dim r: Set r = New Rec: r.Amount = 4: Keep r"),
              S_OK);
    ASSERT_NE(kept, nullptr);
    // Returns the lookup's result together with the DISPID, so one helper serves both the names
    // that must be found and the private one that must not.
    auto id = [&](const char16_t* name) {
        std::u16string n = name;
        LPOLESTR names[1] = {n.data()};
        DISPID d = 0;
        HRESULT hr = kept->GetIDsOfNames(IID_NULL, names, 1, 0, &d);
        return std::make_pair(hr, d);
    };
    EXPECT_EQ(id(u"secret").first, DISP_E_UNKNOWNNAME);
    auto [hr, twice] = id(u"twice");
    ASSERT_EQ(hr, S_OK);
    VARIANT res;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(kept->Invoke(twice, IID_NULL, 0, DISPATCH_METHOD, &none, &res, nullptr, nullptr), S_OK);
    EXPECT_EQ(ToLong(FromVariant(&res)), 8);
    // Property put from outside.
    auto amount = id(u"AMOUNT").second;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 5;
    // A property put passes the new value as a named argument whose id is DISPID_PROPERTYPUT, so
    // both counts in DISPPARAMS are 1.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS dp{&v, &put, 1, 1};
    ASSERT_EQ(kept->Invoke(amount, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(kept->Invoke(twice, IID_NULL, 0, DISPATCH_METHOD, &none, &res, nullptr, nullptr), S_OK);
    // Twice now gives 5 * 2 instead of 4 * 2, so the value put from outside is the one the
    // object's own method reads.
    EXPECT_EQ(ToLong(FromVariant(&res)), 10);
    kept->Release();
}

// Another thread stops a script that would never end; the engine runs normally afterwards.
TEST_F(HostFixture, InterruptStopsARunningScript) {
    std::atomic<bool> started{false};
    // The script calls this just before its endless loop. The other thread waits for the flag, so
    // the interrupt cannot arrive before the script is running.
    scripter->add(u"Started", [&started](std::vector<VARIANT*>&, VARIANT*, WORD) {
        started = true;
        return S_OK;
    });
    std::thread stopper([&] {
        while (!started) std::this_thread::yield();
        engine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
    });
    // Start blocks this thread until the interrupt comes. On Error Resume Next is there to show
    // that the script cannot swallow the interrupt and carry on.
    HRESULT hr = Start("On Error Resume Next\nStarted\nDo\nLoop");
    stopper.join();
    // An interrupt comes back as E_ABORT and is not reported to the site, unlike the time limit in
    // the next test.
    EXPECT_EQ(hr, E_ABORT);
    EXPECT_TRUE(site.errors.empty());
    // The engine is still connected and the interrupt does not linger, so this text runs at once.
    ASSERT_EQ(Parse("SetAmount 3, 33"), S_OK);
    EXPECT_EQ(amounts[3], 33.0);
}

// A call past the host's time limit stops, whatever its On Error says, and the site hears of it at
// the line where it stopped; the next call has the whole limit again.
TEST_F(HostFixture, ATimeLimitStopsACallThatRunsOnAndTheNextCallRuns) {
    ASSERT_EQ(SetTimeLimit(engine, 100), S_OK);
    // Every pass of the loop raises a division by zero that On Error Resume Next skips, so only
    // the time limit can end Spin.
    ASSERT_EQ(Start("Sub Spin\n  On Error Resume Next\n  Do\n    x = 1 / 0\n  Loop\nEnd Sub\n"
                    "Sub Quick\n  SetAmount 4, 44\nEnd Sub"),
              S_OK);
    EXPECT_EQ(Call(u"Spin"), SCRIPT_E_REPORTED);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].scode, kScriptTimedOut);
    EXPECT_EQ(A(site.errors[0].description), "The script ran longer than its time limit of 100 milliseconds");
    EXPECT_TRUE(site.errors[0].line == 2u || site.errors[0].line == 3u) << site.errors[0].line;
    EXPECT_EQ(Call(u"Quick"), S_OK);
    EXPECT_EQ(amounts[4], 44.0);
    // Still one error, the one from Spin: Quick ran without being charged for the time already
    // used.
    EXPECT_EQ(site.errors.size(), 1u);
    // Without a limit nothing is timed; an engine of another make is refused.
    EXPECT_EQ(SetTimeLimit(engine, 0), S_OK);
    EXPECT_EQ(Call(u"Quick"), S_OK);
    EXPECT_EQ(SetTimeLimit(nullptr, 100), E_INVALIDARG);
}

TEST_F(HostFixture, MsgBoxGoesToTheHandler) {
    std::vector<std::string> prompts;
    // The handler's return value becomes the result of MsgBox, so the script stores 7 at index 0.
    SetMessageBoxHandler([&](const std::u16string& p, LONG, const std::u16string&) {
        prompts.push_back(A(p));
        return 7;  // No
    });
    ASSERT_EQ(Start("SetAmount 0, MsgBox(\"Continue?\", vbYesNo)"), S_OK);
    // The handler refers to the local prompts, so it is removed before they go out of scope.
    SetMessageBoxHandler(nullptr);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], "Continue?");
    EXPECT_EQ(amounts[0], 7.0);
}

TEST_F(HostFixture, CloseReleasesHostObjectsAndEndsTheEngine) {
    ASSERT_EQ(Start("SetAmount 0, 1"), S_OK);
    scripter->AddRef();
    // Release returns the count that remains, so an AddRef followed by a Release reads the count
    // without changing it.
    ULONG before = scripter->Release();
    EXPECT_GT(before, 1u) << "the engine holds the item while it runs";
    ASSERT_EQ(engine->Close(), S_OK);
    scripter->AddRef();
    // Only the fixture's reference is left, so Close has dropped those taken for the named item.
    EXPECT_EQ(scripter->Release(), 1u);
    EXPECT_EQ(Parse("SetAmount 0, 2"), E_UNEXPECTED);
    SCRIPTSTATE st;
    engine->GetScriptState(&st);
    EXPECT_EQ(st, SCRIPTSTATE_CLOSED);
    // The site heard every change of state, in order.
    std::vector<SCRIPTSTATE> expected{SCRIPTSTATE_INITIALIZED, SCRIPTSTATE_CONNECTED, SCRIPTSTATE_CLOSED};
    EXPECT_EQ(site.states, expected);
}

TEST_F(HostFixture, SiteIsSetOnce) {
    FakeSite other;
    // SetUp has already given the engine its site. The refused call must leave that one in place,
    // which the lookup below confirms.
    EXPECT_EQ(engine->SetScriptSite(&other), E_UNEXPECTED);
    IActiveScriptSite* got = nullptr;
    ASSERT_EQ(engine->GetScriptSite(IID_IActiveScriptSite, reinterpret_cast<void**>(&got)), S_OK);
    EXPECT_EQ(got, static_cast<IActiveScriptSite*>(&site));
    got->Release();
}

TEST(Engine, ClassObjectCreatesEngines) {
    IClassFactory* cf = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_VBScript, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    IActiveScript* engine = nullptr;
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IActiveScript, reinterpret_cast<void**>(&engine)), S_OK);
    // A living engine keeps the library loaded. Both of its interface pointers have to be released
    // before the answer turns to S_OK; the class factory, still held at that point, does not
    // count.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    IActiveScriptParse* parse = nullptr;
    EXPECT_EQ(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parse)), S_OK);
    parse->Release();
    engine->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // Any non-null outer object asks for aggregation, so the factory itself will do. The engine
    // refuses to be aggregated.
    IUnknown* outer = reinterpret_cast<IUnknown*>(cf);
    EXPECT_EQ(cf->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&engine)),
              CLASS_E_NOAGGREGATION);
    cf->Release();
    void* p = nullptr;
    // An interface id stands in for a class id that this library does not serve.
    EXPECT_EQ(DllGetClassObject(IID_IDispatch, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
}

// Registered, the engine is found by its ProgID and created by CLSID like any in-process class.
TEST(Engine, RegistersItselfAndIsCreatedThroughCom) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // The server's path is absolute, whatever path the library was loaded by.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID\\{B54F3741-5B07-11CF-A4B0-00AA004A55E8}\\InprocServer32", &key),
        ERROR_SUCCESS);
    char path[4096] = {};
    DWORD size = sizeof path, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
    char threading[64] = {};
    // The first query overwrote size with the length of the path, so it must be set to the new
    // buffer's size again.
    size = sizeof threading;
    ASSERT_EQ(
        RegQueryValueExA(key, "ThreadingModel", nullptr, &type, reinterpret_cast<BYTE*>(threading), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(path[0], '/') << path;
    EXPECT_STREQ(threading, "Both");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VBScript", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VBScript);
    IActiveScriptParse* parse = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_VBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScriptParse,
                               reinterpret_cast<void**>(&parse)),
              S_OK);
    ASSERT_EQ(parse->InitNew(), S_OK);
    VARIANT v;
    // With no site set and no change to the connected state, an expression can still be evaluated.
    ASSERT_EQ(parse->ParseScriptText(u"6 * 7", nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &v,
                                     nullptr),
              S_OK);
    EXPECT_EQ(v.vt, VT_I2);
    EXPECT_EQ(v.iVal, 42);
    parse->Release();
    // RegExp and Dictionary are registered beside it, under their ProgIDs and versioned names.
    for (const char16_t* progid : {u"Scripting.Dictionary", u"VBScript.RegExp", u"VBScript.RegExp.5.5"}) {
        ASSERT_EQ(CLSIDFromProgID(progid, &clsid), S_OK) << A(progid);
        // Both RegExp names, with and without the version, lead to the same class.
        EXPECT_EQ(clsid, std::u16string_view(progid).starts_with(u"Scripting") ? CLSID_Dictionary : CLSID_RegExp);
        IDispatch* obj = nullptr;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&obj)),
                  S_OK);
        DISPID id = 0;
        // Each class is asked for a member of its own, which shows that the object created is the
        // right one and not merely some IDispatch.
        LPOLESTR name = const_cast<LPOLESTR>(std::u16string_view(progid).starts_with(u"Scripting") ? u"Exists"
                                                                                                   : u"Pattern");
        EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        obj->Release();
    }
    // Removes what the test registered. The lookups below must then fail for the engine and for
    // the Dictionary registered beside it.
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_TRUE(FAILED(CLSIDFromProgID(u"VBScript", &clsid)));
    EXPECT_TRUE(FAILED(CLSIDFromProgID(u"Scripting.Dictionary", &clsid)));
    CoUninitialize();
}

}  // namespace
}  // namespace vosk::script::test
