// The employee-payroll-group link: which side the parent stands on (the link's mode), the target
// and its identity, reading and storing the linked records through the parent, attaching a parent,
// and the link's own save check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "employee/runtime/Classes.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/bstr.h"

namespace {

namespace fs = std::filesystem;

using vosk::test::Take;

struct B {
    explicit B(const char* text) : b(vosk::AllocBstrFromAnsi(text)) {}
    ~B() { SysFreeString(b); }
    operator BSTR() const { return b; }
    BSTR b;
};

// A parent record that reports a fixed identity and records what it is asked for.
class CSpyParent : public CEEdu {
public:
    HRESULT identityResult = S_OK;
    _variant_t identity{"PARENT-ID"};
    std::string askedType, askedId;
    LONG askedMode = -99;

    HRESULT ImplGetIdentityFieldValue(VARIANT* pVal) override {
        if (FAILED(identityResult)) return identityResult;
        return VariantCopy(pVal, &identity);
    }
    HRESULT ImplGetEntity(BSTR type, BSTR id, LONG mode, IDispatch** ppdisp) override {
        askedType = vosk::BstrToAnsi(type);
        askedId = vosk::BstrToAnsi(id);
        askedMode = mode;
        CComObject<CEEdu>* found = nullptr;
        HRESULT hr = CComObject<CEEdu>::CreateInstance(&found);
        if (FAILED(hr)) return hr;
        found->AddRef();
        *ppdisp = static_cast<IKVTEntity*>(found);
        return S_OK;
    }
};

// A link whose store of identity1 fails.
class CStubbornLink : public CLEmployeePayrollGroup {
public:
    HRESULT ImplPutField(const char* name, BSTR value) override {
        if (std::string(name) == "identity1") return E_ACCESSDENIED;
        return CLEmployeePayrollGroup::ImplPutField(name, value);
    }
};

template <class T>
CComObject<T>* New() {
    CComObject<T>* p = nullptr;
    EXPECT_EQ(CComObject<T>::CreateInstance(&p), S_OK);
    if (p) p->AddRef();
    return p;
}

// A database of the employee tables, for the records' field definitions.
class LinkTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vosk-link-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vosk::sql::CreateDatabase((dir_ / "e.db").string(), {"100_employee.sql"});
        dsn_ = "Driver=SQLite;Database=" + (dir_ / "e.db").string();
        parent_ = New<CSpyParent>();
        parent_->m_strDSN = dsn_.c_str();
        parent_->m_nMode = 5;
    }
    void TearDown() override {
        parent_->Release();
        vosk::voskole::CloseThreadConnections();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A link in the given mode with both identities set, not yet attached to a parent.
    CComObject<CLEmployeePayrollGroup>* NewLink(LONG mode) {
        auto* link = New<CLEmployeePayrollGroup>();
        link->m_strDSN = dsn_.c_str();
        EXPECT_EQ(link->put_Mode(mode), S_OK);
        EXPECT_EQ(link->put_identity1(B("I1")), S_OK);
        EXPECT_EQ(link->put_identity2(B("I2")), S_OK);
        return link;
    }
    static std::string Get(IKVTLink* link, HRESULT (IKVTLink::*get)(BSTR*)) {
        BSTR b = nullptr;
        EXPECT_EQ((link->*get)(&b), S_OK);
        return Take(b);
    }

    fs::path dir_;
    std::string dsn_;
    CComObject<CSpyParent>* parent_ = nullptr;
};

// The mode says on which side the parent stands: attaching it fills that side, and the target
// is the other side, found through the parent in the parent's own mode.
TEST_F(LinkTest, ModeDecidesTheParentsSideAndTheTarget) {
    struct Case {
        LONG mode;
        const char* identity1;  // after the parent is attached
        const char* identity2;
        const char* targetType;
        const char* targetIdentity;
    } cases[] = {
        {0, "PARENT-ID", "I2", "VoskCompany.CPayrollGroup", "I2"},
        {1, "I1", "PARENT-ID", "VoskEmployee.Employee", "I1"},
        {2, "I1", "PARENT-ID", "VoskCompany.CPayrollGroup", "PARENT-ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto* link = NewLink(c.mode);
        ASSERT_EQ(link->put_Parent(parent_), S_OK);
        EXPECT_EQ(Get(link, &IKVTLink::get_identity1), c.identity1);
        EXPECT_EQ(Get(link, &IKVTLink::get_identity2), c.identity2);
        EXPECT_EQ(Get(link, &IKVTLink::get_targetIdentity), c.targetIdentity);

        IKVTEntity* target = nullptr;
        ASSERT_EQ(link->get_Target(&target), S_OK);
        ASSERT_NE(target, nullptr);
        target->Release();
        EXPECT_EQ(parent_->askedType, c.targetType);
        EXPECT_EQ(parent_->askedId, c.targetIdentity);
        EXPECT_EQ(parent_->askedMode, 5);

        // targetIdentity writes the side it reads and leaves the other.
        ASSERT_EQ(link->put_targetIdentity(B("NEW")), S_OK);
        EXPECT_EQ(Get(link, &IKVTLink::get_targetIdentity), "NEW");
        if (c.mode == 1)
            EXPECT_EQ(Get(link, &IKVTLink::get_identity2), c.identity2);
        else
            EXPECT_EQ(Get(link, &IKVTLink::get_identity1), c.identity1);
        link->Release();
    }
}

TEST_F(LinkTest, EmployeeAndPayrollGroupAreAskedOfTheParent) {
    auto* link = NewLink(0);
    ASSERT_EQ(link->put_Parent(parent_), S_OK);
    IKVTEntity* e = nullptr;
    ASSERT_EQ(link->get_Employee(&e), S_OK);
    e->Release();
    EXPECT_EQ(parent_->askedType, "VoskEmployee.Employee");
    EXPECT_EQ(parent_->askedId, "PARENT-ID");
    ASSERT_EQ(link->get_PayrollGroup(&e), S_OK);
    e->Release();
    EXPECT_EQ(parent_->askedType, "VoskCompany.CPayrollGroup");
    EXPECT_EQ(parent_->askedId, "I2");
    EXPECT_EQ(parent_->askedMode, 5);
    link->Release();
}

// Storing a record on a side stores its identity value as text; nothing changes when there is no
// record or its identity cannot be read.
TEST_F(LinkTest, PutsStoreTheRecordsIdentity) {
    auto* link = NewLink(0);
    auto* record = New<CSpyParent>();
    record->identity = _variant_t("E-9");
    EXPECT_EQ(link->put_Employee(record), S_OK);
    EXPECT_EQ(Get(link, &IKVTLink::get_identity1), "E-9");
    EXPECT_EQ(Get(link, &IKVTLink::get_identity2), "I2");

    record->identity = _variant_t(static_cast<LONG>(42));
    EXPECT_EQ(link->put_Target(record), S_OK);  // mode 0: the payroll group's side
    EXPECT_EQ(Get(link, &IKVTLink::get_identity2), "42");

    EXPECT_EQ(link->put_PayrollGroup(nullptr), E_POINTER);
    EXPECT_EQ(link->put_Target(nullptr), E_POINTER);
    record->identityResult = static_cast<HRESULT>(0x80047777);
    EXPECT_EQ(link->put_Employee(record), static_cast<HRESULT>(0x80047777));
    EXPECT_EQ(Get(link, &IKVTLink::get_identity1), "E-9");
    EXPECT_EQ(Get(link, &IKVTLink::get_identity2), "42");
    record->Release();
    link->Release();
}

TEST_F(LinkTest, AttachingAParent) {
    // No parent: nothing to record.
    auto* link = NewLink(0);
    EXPECT_EQ(link->put_ParentNoAddRef(nullptr), S_OK);
    EXPECT_EQ(Get(link, &IKVTLink::get_identity1), "I1");
    EXPECT_EQ(Get(link, &IKVTLink::get_identity2), "I2");
    // Without a parent the linked records cannot be found.
    IKVTEntity* e = reinterpret_cast<IKVTEntity*>(1);
    EXPECT_TRUE(FAILED(link->get_Target(&e)));
    link->Release();

    // The parent's identity cannot be read: that failure, the parent stays set.
    link = NewLink(0);
    parent_->identityResult = static_cast<HRESULT>(0x80046666);
    EXPECT_EQ(link->put_ParentNoAddRef(parent_), static_cast<HRESULT>(0x80046666));
    IKVTEntity* p = nullptr;
    ASSERT_EQ(link->get_Parent(&p), S_OK);
    EXPECT_EQ(p, static_cast<IKVTEntity*>(parent_));
    if (p) p->Release();
    EXPECT_EQ(Get(link, &IKVTLink::get_identity1), "I1");
    link->Release();
    parent_->identityResult = S_OK;

    // The identity cannot be stored: the attachment fails with the store's failure.
    for (LONG mode : {1, 0}) {
        auto* stubborn = New<CStubbornLink>();
        stubborn->m_strDSN = dsn_.c_str();
        ASSERT_EQ(stubborn->put_Mode(mode), S_OK);
        // Mode 1 stores identity2, which works; mode 0 stores identity1, which fails.
        EXPECT_EQ(stubborn->put_ParentNoAddRef(parent_), mode == 1 ? S_OK : E_ACCESSDENIED);
        stubborn->Release();
    }
}

// A link row is always fit to save, and the check clears earlier failure texts.
TEST_F(LinkTest, CanSaveChangesAlwaysAnswersYes) {
    auto* link = NewLink(0);
    link->LastError = "earlier";
    link->LastErrorExtended = "failure";
    LONG can = 0;
    EXPECT_EQ(link->get_CanSaveChanges(&can), S_OK);
    EXPECT_EQ(can, 1);
    EXPECT_EQ(std::string(link->LastError.GetString()), "");
    EXPECT_EQ(std::string(link->LastErrorExtended.GetString()), "");
    EXPECT_EQ(link->get_CanSaveChanges(nullptr), E_POINTER);
    link->Release();
}

}  // namespace
