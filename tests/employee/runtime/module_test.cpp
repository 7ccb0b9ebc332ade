// The module: the object map in its order, cached class objects, the lock count behind
// DllCanUnloadNow, plain and aggregated creation, registration and termination.
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/enumvariant.h"
#include "platform/com/typelib.h"
#include "tests/employee/runtime/fixture.h"

namespace employee_test {
namespace {

// The object map's rows in their fixed order.
struct Row {
    const CLSID* clsid;
    const char* name;
};
const Row kRows[] = {
    {&CLSID_Employee, "Employee"},
    {&CLSID_E401k, "E401k"},
    {&CLSID_EAccr, "EAccr"},
    {&CLSID_EAccrHist, "EAccrHist"},
    {&CLSID_ECobraEvent, "ECobraEvent"},
    {&CLSID_EDed, "EDed"},
    {&CLSID_EDep, "EDep"},
    {&CLSID_EDept, "EDept"},
    {&CLSID_EDirDep, "EDirDep"},
    {&CLSID_EAutoPay, "EAutoPay"},
    {&CLSID_EFringe, "EFringe"},
    {&CLSID_EEmerg, "EEmerg"},
    {&CLSID_EEdu, "EEdu"},
    {&CLSID_EEvent, "EEvent"},
    {&CLSID_ELaborDistCollection, "ELaborDistCollection"},
    {&CLSID_EPaycheckDetailsCollection, "EPaycheckDetailsCollection"},
    {&CLSID_EPaycheckCollection, "EPaycheckCollection"},
    {&CLSID_EPaycheck, "EPaycheck"},
    {&CLSID_EPaycheckDetail, "EPaycheckDetail"},
    {&CLSID_EYtd, "EYtd"},
    {&CLSID_EPicture, "EPicture"},
    {&CLSID_EPrevEmpl, "EPrevEmpl"},
    {&CLSID_ERate, "ERate"},
    {&CLSID_EReview, "EReview"},
    {&CLSID_ESkill, "ESkill"},
    {&CLSID_ETax, "ETax"},
    {&CLSID_ELaborDist, "ELaborDist"},
    {&CLSID_EWorkComp, "EWorkComp"},
    {&CLSID_ECheckAttribute, "ECheckAttribute"},
    {&CLSID_EmployeeCreator, "EmployeeCreator"},
    {&CLSID_CPayScript, "CPayScript"},
    {&CLSID_EQLHelper, "EQLHelper"},
    {&CLSID_EToDate, "EToDate"},
    {&CLSID_EToDateCollection, "EToDateCollection"},
    {&CLSID_EIns, "EIns"},
    {&CLSID_EInsCoveredDep, "EInsCoveredDep"},
    {&CLSID_EInsBeneficiary, "EInsBeneficiary"},
    {&CLSID_LEmployeePayrollGroup, "LEmployeePayrollGroup"},
    {&CLSID_EServices, "EServices"},
    {&CLSID_ECustomTabData, "ECustomTabData"},
    {&CLSID_ECustomTableData, "ECustomTableData"},
    {&CLSID_ECertification, "ECertification"},
    {&CLSID_ECompanyAsset, "ECompanyAsset"},
    {&CLSID_EFamilyMedicalLeave, "EFamilyMedicalLeave"},
    {&CLSID_ELeave, "ELeave"},
    {&CLSID_ELicense, "ELicense"},
    {&CLSID_EOsha, "EOsha"},
    {&CLSID_ETraining, "ETraining"},
    {&CLSID_EWarning, "EWarning"},
    {&CLSID_EmployeeKioskElectionSettings, "EmployeeKioskElectionSettings"},
    {&CLSID_EmployeeKioskMessages, "EmployeeKioskMessages"},
    {&CLSID_EWotc, "EWotc"},
    {&CLSID_ECostCenterSupervisor, "ECostCenterSupervisor"},
    {&CLSID_EFamilyMedicalLeaveEvents, "EFamilyMedicalLeaveEvents"},
    {&CLSID_EAddress, "EAddress"},
    {&CLSID_ECobraElectionSettingDetail, "ECobraElectionSettingDetail"},
    {&CLSID_ECobraInsCoveredDep, "ECobraInsCoveredDep"},
    {&CLSID_EmployeeFutureChanges, "EmployeeFutureChanges"},
    {&CLSID_EmployeePositionHistory, "EmployeePositionHistory"},
    {&CLSID_EmployeeNotes, "EmployeeNotes"},
    {&CLSID_EAccrBankBalance, "EAccrBankBalance"},
    {&CLSID_EVeteranStatus, "EVeteranStatus"},
    {&CLSID_EDisability, "EDisability"},
    {&CLSID_EPWProcessModification, "EPWProcessModification"},
    {&CLSID_EPWFringeModification, "EPWFringeModification"},
    {&CLSID_EmployeeACACoverage, "EmployeeACACoverage"},
    {&CLSID_EmployeeACACoverageDependents, "EmployeeACACoverageDependents"},
    {&CLSID_EBenefitPackageStatus, "EBenefitPackageStatus"},
    {&CLSID_EBenefitPackageStatusDetail, "EBenefitPackageStatusDetail"},
    {&CLSID_EBenefitPackageStatusLog, "EBenefitPackageStatusLog"},
    {&CLSID_EmployeeACAAffordability, "EmployeeACAAffordability"},
    {&CLSID_EEVS, "EEVS"},
    {&CLSID_EInfoEmpTypeHistory, "EInfoEmpTypeHistory"},
    {&CLSID_EAccrBalanceHistory, "EAccrBalanceHistory"},
};

// The classes the type library declares but the server does not serve.
const Row kUnmapped[] = {
    {&CLSID_EInfoHR, "EInfoHR"},
    {&CLSID_EmployeeACAData, "EmployeeACAData"},
    {&CLSID_EHireSource, "EHireSource"},
    {&CLSID_EPendingEmployee, "EPendingEmployee"},
    {&CLSID_EPendingEmployeeInsurance, "EPendingEmployeeInsurance"},
    {&CLSID_EPendingEmployeeDirDep, "EPendingEmployeeDirDep"},
    {&CLSID_EPendingEmployeeTax, "EPendingEmployeeTax"},
    {&CLSID_EPendingEmployeeDisability, "EPendingEmployeeDisability"},
    {&CLSID_EPendingEmployeeEmerg, "EPendingEmployeeEmerg"},
    {&CLSID_EPendingEmployeeVeteranStatus, "EPendingEmployeeVeteranStatus"},
    {&CLSID_EPendingEmployeeDependents, "EPendingEmployeeDependents"},
    {&CLSID_EPendingEmployeePreparerInfo, "EPendingEmployeePreparerInfo"},
};

IClassFactory* ClassObject(const CLSID& clsid) {
    IClassFactory* cf = nullptr;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    return cf;
}

std::u16string ReadString(const std::u16string& key, const char16_t* name = nullptr) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return u"<missing key>";
    DWORD type = 0, cb = 0;
    std::u16string out = u"<missing value>";
    if (RegQueryValueExW(h, name, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS) {
        std::u16string buf(cb / 2 + 1, u'\0');
        RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &cb);
        out = buf.c_str();
    }
    RegCloseKey(h);
    return out;
}

std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// An outer object for aggregation: it keeps the inner unknown and answers only IUnknown itself.
class Outer : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (iid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
};

class ModuleTest : public testing::Test {
protected:
    void SetUp() override {
        RegisterOnce();
        // Nothing of an earlier test may hold the module.
        ASSERT_EQ(_Module.GetLockCount(), 0);
    }
};

TEST_F(ModuleTest, ObjectMapHoldsTheClassesInTheirOrder) {
    std::vector<const CLSID*> map;
    for (_ATL_OBJMAP_ENTRY* row = vosk::employee::ObjectMapRows(); row->pclsid; ++row)
        map.push_back(row->pclsid);
    ASSERT_EQ(map.size(), std::size(kRows));
    for (std::size_t i = 0; i < map.size(); ++i) EXPECT_EQ(*map[i], *kRows[i].clsid) << "row " << i + 1;
}

TEST_F(ModuleTest, OneClassObjectPerClassThatHoldsTheModuleWhileAClientHasIt) {
    IClassFactory* first = ClassObject(CLSID_EEdu);
    IClassFactory* second = ClassObject(CLSID_EEdu);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, ClassObject(CLSID_ESkill)) << "each class has its own";
    // However many references a client holds, the class objects hold one lock each.
    EXPECT_EQ(_Module.GetLockCount(), 2);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    first->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    second->Release();
    IClassFactory* skill = nullptr;
    DllGetClassObject(CLSID_ESkill, IID_IClassFactory, reinterpret_cast<void**>(&skill));
    skill->Release();  // the reference ClassObject took above
    skill->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // The row still caches it: the next request gets the same object.
    IClassFactory* again = ClassObject(CLSID_EEdu);
    EXPECT_EQ(again, first);
    again->Release();
}

TEST_F(ModuleTest, ClassObjectAnswersOnlyItsTwoInterfacesAndStaysCached) {
    IDispatch* disp = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_ETax, IID_IDispatch, reinterpret_cast<void**>(&disp)), E_NOINTERFACE);
    EXPECT_EQ(disp, nullptr);
    IUnknown* unk = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_ETax, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    IClassFactory* cf = ClassObject(CLSID_ETax);
    IUnknown* cfUnk = nullptr;
    cf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&cfUnk));
    EXPECT_EQ(cfUnk, unk);
    cfUnk->Release();
    cf->Release();
    unk->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, NullOutPointersAreRefused) {
    EXPECT_EQ(DllGetClassObject(CLSID_EEdu, IID_IClassFactory, nullptr), E_POINTER);
    IClassFactory* cf = ClassObject(CLSID_EEdu);
    EXPECT_EQ(cf->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    cf->Release();
}

TEST_F(ModuleTest, LockServerHoldsTheModuleUntilBalanced) {
    IClassFactory* cf = ClassObject(CLSID_EEdu);
    cf->Release();
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    // The module keeps its class object, so a client may lock through it without holding it.
    IClassFactory* again = ClassObject(CLSID_EEdu);
    EXPECT_EQ(again->LockServer(TRUE), S_OK);
    again->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    again = ClassObject(CLSID_EEdu);
    EXPECT_EQ(again->LockServer(FALSE), S_OK);
    again->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, ObjectsHoldOneLockEachForTheirLife) {
    IClassFactory* cf = ClassObject(CLSID_EEdu);
    LONG before = _Module.GetLockCount();
    IKVTEntity* a = nullptr;
    IKVTEntity* b = nullptr;
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IKVTEntity, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IKVTEntity, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(_Module.GetLockCount(), before + 2);
    a->Release();
    b->Release();
    EXPECT_EQ(_Module.GetLockCount(), before);
    // A failed creation (an interface the class does not answer) leaves the count as it was.
    IEnumVARIANT* wrong = nullptr;
    EXPECT_EQ(cf->CreateInstance(nullptr, IID_IEnumVARIANT, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);
    EXPECT_EQ(_Module.GetLockCount(), before);
    cf->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, DeclaredOnlyClassesAreNotServed) {
    for (const Row& row : kUnmapped) {
        IUnknown* unk = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(DllGetClassObject(*row.clsid, IID_IUnknown, reinterpret_cast<void**>(&unk)),
                  CLASS_E_CLASSNOTAVAILABLE)
            << row.name;
        EXPECT_EQ(unk, nullptr) << row.name;
    }
}

// Every row creates its objects plainly and as part of an aggregate, where it answers only the
// inner unknown; every object aggregates the free-threaded marshaler.
TEST_F(ModuleTest, EveryClassCreatesPlainAndAggregatedObjects) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        IClassFactory* cf = ClassObject(*row.clsid);
        ASSERT_NE(cf, nullptr);

        IDispatch* plain = nullptr;
        ASSERT_EQ(cf->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&plain)), S_OK);
        IUnknown* marshal = nullptr;
        EXPECT_EQ(plain->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
        if (marshal) marshal->Release();
        plain->Release();

        Outer outer;
        IDispatch* refused = reinterpret_cast<IDispatch*>(0x1);
        EXPECT_EQ(cf->CreateInstance(&outer, IID_IDispatch, reinterpret_cast<void**>(&refused)),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(refused, nullptr);

        IUnknown* inner = nullptr;
        ASSERT_EQ(cf->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
        IDispatch* disp = nullptr;
        EXPECT_EQ(inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
        if (disp) {
            // Its interfaces count references on the outer object.
            EXPECT_EQ(outer.refs, 2u);
            disp->Release();
        }
        inner->Release();
        cf->Release();
        EXPECT_EQ(outer.refs, 1u);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, RegistrationWritesEveryClassAndUnregistrationRemovesThem) {
    const std::u16string clsidKey = u"CLSID\\" + vosk::GuidToString16(CLSID_EEdu);
    EXPECT_EQ(ReadString(u"VoskEmployee.EEdu\\CurVer"), u"VoskEmployee.EEdu.1");
    EXPECT_EQ(ReadString(clsidKey), u"EEdu Class");
    EXPECT_EQ(ReadString(clsidKey + u"\\InprocServer32"), U16(_Module.GetModulePath()));
    EXPECT_EQ(ReadString(clsidKey + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(ReadString(clsidKey + u"\\TypeLib"), vosk::GuidToString16(LIBID_VOSKEMPLOYEELib));
    EXPECT_EQ(ReadString(clsidKey + u"\\ProgID"), u"VoskEmployee.EEdu.1");
    // Each row's script names the row's own class under both ProgIDs.
    for (const Row& row : kRows) {
        for (std::string progid :
             {std::string("VoskEmployee.") + row.name, std::string("VoskEmployee.") + row.name + ".1"}) {
            CLSID clsid{};
            EXPECT_EQ(CLSIDFromProgID(U16(progid).c_str(), &clsid), S_OK) << progid;
            EXPECT_EQ(clsid, *row.clsid) << progid;
        }
    }
    for (const Row& row : kUnmapped) {
        CLSID clsid{};
        EXPECT_NE(CLSIDFromProgID(U16(std::string("VoskEmployee.") + row.name).c_str(), &clsid), S_OK)
            << row.name;
    }

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(ReadString(u"VoskEmployee.EEdu"), u"<missing key>");
    EXPECT_EQ(ReadString(u"VoskEmployee.EEdu.1"), u"<missing key>");
    EXPECT_EQ(ReadString(clsidKey), u"<missing key>");
    EXPECT_NE(ReadString(u"CLSID"), u"<missing key>") << "the shared key stays";
    ITypeLib* tl = nullptr;
    EXPECT_NE(LoadRegTypeLib(LIBID_VOSKEMPLOYEELib, 1, 0, 0, &tl), S_OK);
    if (tl) tl->Release();

    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(ReadString(u"VoskEmployee.EEdu\\CurVer"), u"VoskEmployee.EEdu.1");
}

std::vector<int> g_termOrder;
void RecordTermination(std::uintptr_t n) {
    g_termOrder.push_back(static_cast<int>(n));
}

// Terminates the module twice and exits with 0 when the clean-ups ran once, newest first, and no
// row keeps a class object.
[[noreturn]] void TerminateTwice() {
    IClassFactory* cf = ClassObject(CLSID_EEdu);
    cf->Release();
    _Module.AddTermFunc(&RecordTermination, 1);
    _Module.AddTermFunc(&RecordTermination, 2);
    _Module.AddTermFunc(&RecordTermination, 3);
    _Module.Term();
    bool ok = g_termOrder == std::vector<int>{3, 2, 1};
    for (_ATL_OBJMAP_ENTRY* row = vosk::employee::ObjectMapRows(); row->pclsid; ++row)
        ok = ok && row->pCF == nullptr;
    _Module.Term();
    ok = ok && g_termOrder.size() == 3;
    std::_Exit(ok ? 0 : 1);
}

// Termination releases the cached class objects and runs the clean-ups newest first, once.
TEST_F(ModuleTest, TerminationRunsOnceNewestCleanUpFirst) {
    EXPECT_EXIT(TerminateTwice(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace employee_test
