// The employee's self-service records: its election settings, its messages and the pay stub
// message made for a paycheck.
#include "employee/master/EmployeeKiosk.h"
#include "tests/employee/master5/world.h"

namespace master5_test {
namespace {

using vosk::employee::AddKioskPayStubMessage;
using vosk::employee::GetKioskElectionSettings;
using vosk::employee::GetKioskMessages;

class KioskTest : public World {};

TEST_F(KioskTest, ElectionSavedThroughTheEmployeeReadsBackThroughANewEmployee) {
    for (LONG election : {1, 0}) {
        SCOPED_TRACE(election);
        CEmployee* employee = Employee("C1", "    57", election == 1);
        IKVTEntity* settings = nullptr;
        ASSERT_EQ(GetKioskElectionSettings(*employee, &settings), S_OK);
        // The first time the employee has no settings: a new record carries its keys.
        LONG isNew = -1;
        settings->get_IsNewObject(&isNew);
        EXPECT_EQ(isNew, election == 1 ? 1 : 0);
        EXPECT_EQ(FieldText(settings, "co"), "C1");
        EXPECT_EQ(FieldText(settings, "ID"), "    57");
        EXPECT_EQ(settings->put_FieldBool(B("onlineTaxForm"), election ? 7 : 0), S_OK);
        EXPECT_EQ(settings->SaveChanges(), S_OK) << LastError(settings);
        settings->Release();
        employee->Release();

        CEmployee* again = Employee("C1", "    57", false);
        ASSERT_EQ(again->get_EmployeeKioskElectionSettings(&settings), S_OK);  // the employee's own member
        LONG flag = -1;
        EXPECT_EQ(settings->get_FieldBool(B("onlineTaxForm"), &flag), S_OK);
        EXPECT_EQ(flag, election);  // a set flag reads exactly 1
        settings->Release();
        again->Release();
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM EmployeeKioskElectionSettings"), "1");
}

TEST_F(KioskTest, SettingsOfAnotherEmployeeOrCompanyAreNotTaken) {
    Exec("INSERT INTO EmployeeKioskElectionSettings (co, ID, onlineTaxForm) VALUES ('C2', '    57', 1)");
    Exec("INSERT INTO EmployeeKioskElectionSettings (co, ID, onlineTaxForm) VALUES ('C1', '    58', 1)");
    CEmployee* employee = Employee("C1", "    57");
    IKVTEntity* settings = nullptr;
    ASSERT_EQ(GetKioskElectionSettings(*employee, &settings), S_OK);
    LONG flag = -1;
    EXPECT_EQ(settings->get_FieldBool(B("onlineTaxForm"), &flag), S_OK);
    EXPECT_EQ(flag, 0);
    settings->Release();
    employee->Release();
}

TEST_F(KioskTest, EveryPropertyRoundTripsThroughTheDatabase) {
    RoundTripEveryProperty(
        [this] {
            IKVTEntity* e = nullptr;
            CEmployeeKioskElectionSettings* p = New<CEmployeeKioskElectionSettings>();
            p->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&e));
            p->Release();
            return e;
        },
        11, {"approvalNotificationFrequency"});
    RoundTripEveryProperty(
        [this] {
            IKVTEntity* e = nullptr;
            CEmployeeKioskMessages* p = New<CEmployeeKioskMessages>();
            p->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&e));
            p->Release();
            return e;
        },
        11);
    // The calendar entry is in the column the payroll delete step removes messages by.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM EmployeeKioskMessages WHERE calendarID = 'v11'"), "1");
}

class MessagesTest : public KioskTest {
protected:
    void SetUp() override {
        KioskTest::SetUp();
        Exec(
            "INSERT INTO EmployeeKioskMessages (co, ID, messageType, messageSendDate, deliveryAddress) "
            "VALUES "
            "('C1', 'E1', 'Pay Stub Notification', '2024-03-01', 'b'), "
            "('C1', 'E1', 'O''Brien''s note', '2024-01-15', 'a'), "
            "('C1', 'E1', 'Pay Stub Notification', '2024-02-01', 'c'), "
            "('C1', 'E2', 'Pay Stub Notification', '2024-01-01', 'x'), "
            "('C2', 'E1', 'Pay Stub Notification', '2024-01-01', 'y')");
        employee = Employee("C1", "E1");
    }
    void TearDown() override {
        employee->Release();
        KioskTest::TearDown();
    }
    // The delivery addresses of the employee's messages of `type`, in the collection's order.
    std::vector<std::string> Addresses(const char* type) {
        IKVTCollection* messages = nullptr;
        EXPECT_EQ(GetKioskMessages(*employee, B(type), &messages), S_OK) << employee->LastError.GetString();
        std::vector<std::string> out;
        if (!messages) return out;
        LONG n = 0;
        messages->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            IKVTEntity* m = nullptr;
            messages->get_ItemByIx(i, &m);
            out.push_back(FieldText(m, "deliveryAddress"));
            m->Release();
        }
        messages->Release();
        return out;
    }
    CEmployee* employee = nullptr;
};

TEST_F(MessagesTest, TypeSelectsTheMessagesAndEveryTypeComesInSendDateOrder) {
    EXPECT_EQ(Addresses(""), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(Addresses("Pay Stub Notification"), (std::vector<std::string>{"c", "b"}));
    // A type with quotes is a value of the filter, not part of its syntax.
    EXPECT_EQ(Addresses("O'Brien's note"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Addresses("x' OR '1' = '1"), (std::vector<std::string>{}));
    EXPECT_EQ(GetKioskMessages(*employee, B(""), nullptr), E_POINTER);
}

// A paycheck of employee E1 in the history table.
class PayStubTest : public MessagesTest {
protected:
    void SetUp() override {
        MessagesTest::SetUp();
        Exec("DELETE FROM EmployeeKioskMessages");
        Exec(
            "INSERT INTO EPayHist (co, id, checkDate, CALENDARID, TRANS) VALUES ('C1', 'E1', '2024-03-08', "
            "'CAL-2024-10', 'A1B2C3D4-0000-0000-0000-000000000001')");
        paycheck = New<CEPaycheck>();
        ASSERT_EQ(static_cast<IKVTEPaycheck*>(paycheck)->Load(B("A1B2C3D4-0000-0000-0000-000000000001"), 0),
                  S_OK);
    }
    void TearDown() override {
        paycheck->Release();
        MessagesTest::TearDown();
    }
    CEPaycheck* paycheck = nullptr;
};

TEST_F(PayStubTest, MessageCarriesThePaychecksCalendarTransAndCheckDate) {
    const DATE now = COleDateTime(2024, 3, 7, 16, 30, 0);
    vosk::SetClockForTesting([now] { return now; });
    ASSERT_EQ(AddKioskPayStubMessage(*employee, static_cast<IKVTEPaycheck*>(paycheck)), S_OK)
        << employee->LastError.GetString();
    EXPECT_EQ(
        Column("SELECT co + '|' + ID + '|' + calendarID + '|' + entityGuid + '|' + messageType + '|' + "
               "CONVERT(varchar(10), messageSendDate, 120) + '|' + CONVERT(varchar(19), createdDateTime, "
               "120) FROM EmployeeKioskMessages"),
        (std::vector<std::string>{"C1|E1|CAL-2024-10|A1B2C3D4-0000-0000-0000-000000000001|Pay Stub "
                                  "Notification|2024-03-08|2024-03-07 16:30:00"}));
    // What only other programs set stays unset.
    EXPECT_EQ(
        Column("SELECT COALESCE(deliveryAddress, sentAddress, CONVERT(varchar(19), completeDateTime, 120), "
               "'unset') + '|' + CONVERT(varchar(5), complete) FROM EmployeeKioskMessages"),
        (std::vector<std::string>{"unset|0"}));
    // The message is one of the employee's pay stub messages.
    EXPECT_EQ(Addresses("Pay Stub Notification"), (std::vector<std::string>{""}));
}

TEST_F(PayStubTest, AnythingButAPaycheckAddsNothing) {
    CEEdu* edu = New<CEEdu>();
    EXPECT_EQ(AddKioskPayStubMessage(*employee, nullptr), S_OK);
    EXPECT_EQ(AddKioskPayStubMessage(*employee, static_cast<IKVTEEdu*>(edu)), S_OK);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM EmployeeKioskMessages"), "0");
    edu->Release();
}

// The reason reaches the caller as the refusing record's error information; the employee's own
// texts are left as they were.
TEST_F(PayStubTest, AMessageThatCannotBeSavedAnswersEFailWithItsReason) {
    // A message table the save cannot write to.
    Exec("DROP TABLE EmployeeKioskMessages");
    Exec(
        "CREATE TABLE EmployeeKioskMessages (co varchar(10), ID varchar(10), messageType varchar(60), "
        "messageSendDate datetime, createdDateTime datetime, entityGuid varchar(40), calendarID varchar(40), "
        "GUIDFIELD uniqueidentifier PRIMARY KEY, CHECK (1 = 1), mustHave int NOT NULL)");
    employee->LastError = "earlier";
    EXPECT_EQ(AddKioskPayStubMessage(*employee, static_cast<IKVTEPaycheck*>(paycheck)), E_FAIL);
    EXPECT_EQ(std::string(employee->LastError.GetString()), "earlier");
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_TRUE(info);
    BSTR description = nullptr;
    info->GetDescription(&description);
    info->Release();
    EXPECT_NE(vosk::BstrToAnsi(description), "");
    SysFreeString(description);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM EmployeeKioskMessages"), "0");
}

}  // namespace
}  // namespace master5_test
