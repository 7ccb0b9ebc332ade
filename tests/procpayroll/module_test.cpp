// The processors server as COM sees it: registration of its 100 classes (and not of the four
// classes it only carries scripts for), class objects, the steps not built yet, and the frame's
// refusals that every step shares.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/procpayroll/world.h"

namespace vosk::test {
namespace {

// The classes of run/classes.cmake: the mapped names in order, and the orphans' CLSIDs.
struct ClassList {
    std::vector<std::string> mapped;
    std::vector<std::pair<std::string, std::string>> orphans;  // name, CLSID
};

ClassList ReadClasses() {
    std::ifstream in(VOSK_PROCPAYROLL_CLASSES);
    std::string line;
    ClassList list;
    bool orphans = false;
    std::regex mapped(R"(^\s+\d+ (\w+)\s*$)"), orphan(R"(^\s+\d+ (\w+) ([0-9A-F-]{36})\s*$)");
    while (std::getline(in, line)) {
        if (line.find("VOSK_PROCPAYROLL_ORPHANS") != std::string::npos) orphans = true;
        std::smatch m;
        if (orphans && std::regex_match(line, m, orphan))
            list.orphans.emplace_back(m[1], m[2]);
        else if (!orphans && std::regex_match(line, m, mapped))
            list.mapped.push_back(m[1]);
    }
    return list;
}

bool Resolves(const std::string& progId, CLSID* clsid = nullptr) {
    CLSID c{};
    std::u16string name = vosk::AnsiToUtf16(progId);
    bool ok = SUCCEEDED(CLSIDFromProgID(name.c_str(), &c));
    if (clsid) *clsid = c;
    return ok;
}

class Module : public ::testing::Test {
protected:
    vosk::fixtures::TestHome home;
};

TEST_F(Module, RegistersEveryClassAndRemovesThemAgain) {
    ClassList classes = ReadClasses();
    ASSERT_EQ(classes.mapped.size(), 100u);
    ASSERT_EQ(classes.orphans.size(), 4u);

    RunResult reg = RegisterProcessors(home.path());
    ASSERT_EQ(reg.status, 0) << reg.output;
    // Registering twice leaves one set of keys, the same as once.
    ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
    for (const auto& name : classes.mapped) {
        CLSID plain{}, versioned{};
        EXPECT_TRUE(Resolves("VoskProcPayroll." + name, &plain)) << name;
        EXPECT_TRUE(Resolves("VoskProcPayroll." + name + ".1", &versioned)) << name;
        EXPECT_EQ(plain, versioned) << name;
    }
    for (const auto& [name, clsid] : classes.orphans) EXPECT_FALSE(Resolves("VoskProcPayroll." + name)) << name;

    RunResult unreg = RegisterProcessors(home.path(), true);
    ASSERT_EQ(unreg.status, 0) << unreg.output;
    for (const auto& name : classes.mapped) {
        EXPECT_FALSE(Resolves("VoskProcPayroll." + name)) << name;
        EXPECT_FALSE(Resolves("VoskProcPayroll." + name + ".1")) << name;
    }
}

TEST_F(Module, ClassObjectsOnlyForTheObjectMap) {
    void* lib = dlopen(VOSK_PROCPAYROLL_PATH, RTLD_NOW);
    ASSERT_TRUE(lib) << dlerror();
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(lib, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);

    for (const auto& [name, text] : ReadClasses().orphans) {
        CLSID clsid{};
        std::u16string braced = u"{" + vosk::AnsiToUtf16(text) + u"}";
        ASSERT_EQ(CLSIDFromString(braced.c_str(), &clsid), S_OK);
        IUnknown* factory = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  CLASS_E_CLASSNOTAVAILABLE)
            << name;
    }

    // One factory for a class, however often asked; the library stays while an object lives.
    IClassFactory* first = nullptr;
    IClassFactory* second = nullptr;
    ASSERT_EQ(getClassObject(CLSID_CalcGL, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(getClassObject(CLSID_CalcGL, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(first, second);
    IKVTProcessor* step = nullptr;
    ASSERT_EQ(first->CreateInstance(nullptr, IID_IKVTProcessor, reinterpret_cast<void**>(&step)), S_OK);
    first->Release();
    second->Release();
    EXPECT_EQ(canUnload(), S_FALSE);
    step->Release();
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(Module, FrameRefusalsCommonToEveryStep) {
    ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
    Fake company;
    FakeSystem system("TST", company.get());

    // A null progress object: E_POINTER and nothing reaches the system or the company.
    for (const char* progId : {"VoskProcPayroll.GenLaborDist", "VoskProcPayroll.PaycheckCalc",
                               "VoskProcPayroll.PayrollFinish", "VoskProcPayroll.Precalc"}) {
        IKVTProcessor* step = CreateProcessor(progId);
        ASSERT_TRUE(step) << progId;
        IKVTSJob* job = vosk::jobs::NewJob("TST", Block({{"CalendarId", "C1"}, {"emps", "100"}}));
        EXPECT_EQ(step->Process(system.get(), job, nullptr), E_POINTER) << progId;
        job->Release();
        step->Release();
    }
    EXPECT_TRUE(system.object().Calls().empty());

    // A step without a dialog leaves the property text as it was.
    IKVTProcessor* step = CreateProcessor("VoskProcPayroll.CalcGL");
    ASSERT_TRUE(step);
    BSTR props = vosk::AllocBstrFromAnsi("CalendarId=C1");
    VARIANT_BOOL result = 7;
    EXPECT_EQ(step->EditProperties(system.get(), nullptr, VARIANT_TRUE, &props, &result), E_NOTIMPL);
    EXPECT_EQ(vosk::BstrToAnsi(props), "CalendarId=C1");
    EXPECT_EQ(result, 7);
    SysFreeString(props);
    step->Release();

    // A class whose registration script the server carries but whose step it does not make is
    // never registered: it cannot be created, and nothing reaches the system.
    CLSID orphan{};
    EXPECT_NE(CLSIDFromProgID(u"VoskProcPayroll.TaxForm1099M", &orphan), S_OK);
    StepRun unmade = RunStep("VoskProcPayroll.TaxForm1099M", system.get(), "TST", "");
    EXPECT_EQ(unmade.hr, E_UNEXPECTED) << "no step ran";
    EXPECT_TRUE(unmade.events.empty());
    EXPECT_TRUE(system.object().Calls().empty());
}

TEST_F(Module, MissingSystemOrJobFailsAfterTheTitle) {
    ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
    // The labor distribution step reads the job's properties: without a job it fails there.
    IKVTProcessor* step = CreateProcessor("VoskProcPayroll.GenLaborDist");
    ASSERT_TRUE(step);
    vosk::jobs::Progress* progress = vosk::jobs::Progress::Create();
    EXPECT_EQ(step->Process(nullptr, nullptr, static_cast<IKVTProgress*>(progress)), E_POINTER);
    EXPECT_EQ(progress->Texts("title"), std::vector<std::string>{"GenLaborDist"});
    EXPECT_FALSE(progress->HasGoodbye());
    progress->Release();
    step->Release();
}

}  // namespace
}  // namespace vosk::test
