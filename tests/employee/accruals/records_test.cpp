// The accrual record as an entity: its defaults, the table its mode chooses, its save checks, and
// the history rows with their stored transaction types, description and order.
#include "tests/employee/accruals/accrual_world.h"

#include <string>
#include <utility>
#include <vector>

namespace vosk::test::accruals {
namespace {

using vosk::test::B;
using vosk::test::Day;

class AccrualRecords : public AccrualWorld {};

// A new accrual takes its start date from the company's option (here the hire date), runs until
// 2100-12-31 and starts with nothing; saved and read back it still has all of it.
TEST_F(AccrualRecords, NewAccrualHasItsDefaultsAfterSaveAndReload) {
    RunSql("UPDATE Company SET rateOptionsStartDateField = 'HIRE DATE' WHERE co = 'TST'");
    ReloadCompany();
    {
        CollectionPtr list = Accruals();
        IKVTEntity* raw = nullptr;
        ASSERT_EQ(list->NewItem(&raw), S_OK);
        AccrPtr accrual(EntityPtr(raw, false));
        ASSERT_EQ(accrual->put_bcode(B("VAC")), S_OK);
        ASSERT_EQ(accrual->put_rate(7.5), S_OK);
        ASSERT_EQ(accrual->SaveChanges(), S_OK) << LastError(accrual);
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccr WHERE co = 'TST' AND ID = '100' AND bcode = 'VAC'"), "1");
    AccrPtr reloaded = Accrual();
    DATE d = 0;
    ASSERT_EQ(reloaded->get_startDate(&d), S_OK);
    EXPECT_EQ(d, Day(2021, 3, 15));
    ASSERT_EQ(reloaded->get_endDate(&d), S_OK);
    EXPECT_EQ(d, Day(2100, 12, 31));
    double v = -1;
    ASSERT_EQ(reloaded->get_rate(&v), S_OK);
    EXPECT_EQ(v, 7.5);
    for (auto get : {&IKVTEAccr::get_amount, &IKVTEAccr::get_hours, &IKVTEAccr::get_maximum,
                     &IKVTEAccr::get_carryOverMaximum, &IKVTEAccr::get_usedHours, &IKVTEAccr::get_usedDollars,
                     &IKVTEAccr::get_availableHours, &IKVTEAccr::get_availableDollars}) {
        v = -1;
        ASSERT_EQ((reloaded.GetInterfacePtr()->*get)(&v), S_OK);
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccr WHERE co = 'TST' AND maximum = 0 AND availableDollars = 0"), "1");
}

// Mode 1 saves to and loads from the pre-calculation table; a mode other than 0 or 1 is refused
// and leaves the record on the regular table.
TEST_F(AccrualRecords, ModeChoosesTheTable) {
    {
        CollectionPtr list = Accruals(1);
        IKVTEntity* raw = nullptr;
        ASSERT_EQ(list->NewItem(&raw), S_OK);
        AccrPtr accrual(EntityPtr(raw, false));
        LONG mode = -1;
        ASSERT_EQ(accrual->get_Mode(&mode), S_OK);
        EXPECT_EQ(mode, 1);
        ASSERT_EQ(accrual->put_bcode(B("VAC")), S_OK);
        ASSERT_EQ(accrual->put_availableHours(12.5), S_OK);
        ASSERT_EQ(accrual->SaveChanges(), S_OK) << LastError(accrual);
    }
    EXPECT_EQ(QueryText("SELECT availableHours FROM EAccrPrecalc WHERE co = 'TST' AND ID = '100'"), "12.5");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccr WHERE co = 'TST'"), "0");
    double hours = 0;
    ASSERT_EQ(Accrual(1)->get_availableHours(&hours), S_OK);
    EXPECT_EQ(hours, 12.5);

    CollectionPtr list = Accruals(0);
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(list->NewItem(&raw), S_OK);
    AccrPtr accrual(EntityPtr(raw, false));
    EXPECT_EQ(accrual->put_Mode(2), E_INVALIDARG);
    LONG mode = -1;
    ASSERT_EQ(accrual->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    ASSERT_EQ(accrual->put_bcode(B("VAC")), S_OK);
    ASSERT_EQ(accrual->SaveChanges(), S_OK) << LastError(accrual);
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccr WHERE co = 'TST'"), "1");
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccrPrecalc WHERE co = 'TST'"), "1");
}

// Whether a save needs a last accrue date, by the code's frequency, its base frequency and
// make-up, and the user. The long message names the period by the base frequency.
TEST_F(AccrualRecords, SaveAsksForTheLastAccrueDateWhereTheFrequencyNeedsIt) {
    RunSql(
        "INSERT INTO CFrequencyCode (co, code, description, baseFrequency, allowMakeup) VALUES "
        "('TST', 'QTR', 'Second month of the quarter', 'Q2', 1)\n"
        "INSERT INTO CFrequencyCode (co, code, description, baseFrequency, allowMakeup) VALUES "
        "('TST', 'QNOMAKE', 'Quarterly, no make-up', 'Q2', 0)\n"
        "INSERT INTO CFrequencyCode (co, code, description, baseFrequency, allowMakeup) VALUES "
        "('TST', 'MON', 'Monthly', 'M', 1)\n"
        "INSERT INTO CFrequencyCode (co, code, description, baseFrequency, allowMakeup) VALUES "
        "('TST', 'HALF', 'Half-yearly', 'SA3', 1)\n"
        "INSERT INTO CFrequencyCode (co, code, description, baseFrequency, allowMakeup) VALUES "
        "('TST', 'MAY', 'Yearly in May', 'A05', 1)\n"
        "INSERT INTO CFrequencyCode (co, code, description, baseFrequency, allowMakeup) VALUES "
        "('TST', 'WEEK', 'Weekly', 'W', 1)");
    struct Case {
        const char* frequency;  // of the code VAC; "" for none
        const char* user;
        bool lastAccrueDate;
        LONG canSave;
        const char* message;  // a part of LastError when refused
    };
    const Case cases[] = {
        {"EEAnn", "bob", false, 0, "This accrual requires the entry of a valid Last Accrue Date."},
        {"EEAnn", "root", false, 1, ""},
        {"EEAnn", "ROOT", false, 1, ""},
        {"EEAnn", "bob", true, 1, ""},
        {"QTR", "bob", false, 0,
         "The 'VAC' accrual is based on frequency 'QTR' which has a base frequency of 'Q2' and allows makeup"},
        {"QTR", "bob", false, 0, "enter a date in the current quarter to prevent it from happening until the next quarter."},
        {"MON", "bob", false, 0, "in the current month to prevent it from happening until the next month."},
        {"HALF", "bob", false, 0, "current semi-annual period to prevent it from happening until the next semi-annual"},
        {"MAY", "bob", false, 0, "in the current year to prevent it from happening until the next year."},
        {"QTR", "root", false, 1, ""},
        {"QTR", "bob", true, 1, ""},
        {"QNOMAKE", "bob", false, 1, ""},
        {"WEEK", "bob", false, 1, ""},
        {"", "bob", false, 1, ""},
    };
    EntityPtr bob = User("bob"), root = User("root"), upper = User("ROOT");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frequency) + " / " + c.user + (c.lastAccrueDate ? " / dated" : ""));
        RunSql("DELETE FROM EAccr WHERE co = 'TST'\nUPDATE CAccr SET frequency = " +
               (*c.frequency ? "'" + std::string(c.frequency) + "'" : std::string("NULL")) +
               " WHERE co = 'TST' AND bcode = 'VAC'");
        CollectionPtr list = Accruals();
        IKVTEntity* raw = nullptr;
        ASSERT_EQ(list->NewItem(&raw), S_OK);
        AccrPtr accrual(EntityPtr(raw, false));
        ASSERT_EQ(accrual->put_bcode(B("VAC")), S_OK);
        if (c.lastAccrueDate) {
            ASSERT_EQ(accrual->put_lastAccrueDate(Day(2024, 5, 15)), S_OK);
        }
        std::string user = c.user;
        ASSERT_EQ(accrual->put_User(user == "bob" ? bob : user == "root" ? root : upper), S_OK);
        LONG canSave = -1;
        ASSERT_EQ(accrual->get_CanSaveChanges(&canSave), S_OK);
        EXPECT_EQ(canSave, c.canSave);
        std::string text = LastError(accrual);
        if (c.canSave == 0) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            BSTR b = nullptr;
            accrual->get_LastErrorExtended(&b);
            EXPECT_EQ(Text(b), "lastAccrueDate,");
            EXPECT_TRUE(FAILED(accrual->SaveChanges()));
            EXPECT_EQ(QueryText("SELECT COUNT(*) FROM EAccr WHERE co = 'TST'"), "0");
        } else {
            EXPECT_EQ(text, "");
            EXPECT_EQ(accrual->SaveChanges(), S_OK) << LastError(accrual);
        }
    }
}

// The long message carries its line break between its two sentences of advice.
TEST_F(AccrualRecords, MakeUpMessageBreaksBeforeTheAdvice) {
    RunSql(
        "INSERT INTO CFrequencyCode (co, code, description, baseFrequency, allowMakeup) VALUES "
        "('TST', 'QTR', 'Second month of the quarter', 'Q2', 1)\n"
        "UPDATE CAccr SET frequency = 'QTR' WHERE co = 'TST' AND bcode = 'VAC'");
    Enrol();
    AccrPtr accrual = Accrual();
    ASSERT_EQ(accrual->put_User(User("bob")), S_OK);
    LONG canSave = -1;
    ASSERT_EQ(accrual->get_CanSaveChanges(&canSave), S_OK);
    EXPECT_EQ(canSave, 0);
    EXPECT_NE(LastError(accrual).find("next processed check date.\nIn order to control the date"), std::string::npos);
}

// A code the company lacks, a frequency it lacks and a missing code are told apart: the first
// two fail the check with a text naming them, the last refuses the save.
TEST_F(AccrualRecords, SaveChecksNameWhatIsMissing) {
    EntityPtr bob = User("bob");
    Enrol("NOPE");
    {
        AccrPtr accrual = Accrual();
        ASSERT_EQ(accrual->put_User(bob), S_OK);
        LONG canSave = -1;
        EXPECT_TRUE(FAILED(accrual->get_CanSaveChanges(&canSave)));
        EXPECT_NE(LastError(accrual).find("no accrual code 'NOPE'"), std::string::npos) << LastError(accrual);
        IDispatch* code = nullptr;
        EXPECT_EQ(accrual->get_CAccr(&code), E_FAIL);
        EXPECT_EQ(code, nullptr);
        double v = 0;
        EXPECT_EQ(accrual->get_BalanceMaxOverride(&v), E_POINTER);
        IKVTEntity* line = nullptr;
        EXPECT_EQ(accrual->get_CAccrChart(Day(2024, 6, 1), &line), E_POINTER);
    }
    RunSql("DELETE FROM EAccr WHERE co = 'TST'\nUPDATE CAccr SET frequency = 'GONE' WHERE co = 'TST' AND bcode = 'VAC'");
    Enrol();
    {
        AccrPtr accrual = Accrual();
        ASSERT_EQ(accrual->put_User(bob), S_OK);
        LONG canSave = -1;
        EXPECT_TRUE(FAILED(accrual->get_CanSaveChanges(&canSave)));
        EXPECT_NE(LastError(accrual).find("frequency 'GONE'"), std::string::npos) << LastError(accrual);
        EXPECT_TRUE(FAILED(accrual->SaveChanges()));
    }
    CollectionPtr list = Accruals();
    IKVTEntity* raw = nullptr;
    ASSERT_EQ(list->NewItem(&raw), S_OK);
    AccrPtr blank(EntityPtr(raw, false));
    LONG canSave = -1;
    ASSERT_EQ(blank->get_CanSaveChanges(&canSave), S_OK);
    EXPECT_EQ(canSave, 0);
    BSTR b = nullptr;
    blank->get_LastErrorExtended(&b);
    EXPECT_NE(Text(b).find("bcode"), std::string::npos);
}

// History rows: the one-letter types are stored in their two-character form, a row describes
// itself by date and type, and the accrual lists its rows newest first, and within one date,
// process and check sequence by type descending. Rows of other codes are not the accrual's.
TEST_F(AccrualRecords, HistoryStoresTypesAndListsNewestFirst) {
    Enrol();
    AccrPtr accrual = Accrual();
    struct Case {
        const char* saved;
        const char* stored;
    };
    const Case cases[] = {{"C", "2C"}, {"E", "5E"}, {"U", "4U"}, {"A", "7A"}, {"2C", "2C"}, {"3T", "3T"}, {"X", "X"},
                          {"", ""}};
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"VoskEmployee.EAccrHist", &clsid), S_OK);
    int n = 0;
    for (const Case& c : cases) {
        IKVTEAccrHist* raw = nullptr;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEAccrHist, reinterpret_cast<void**>(&raw)), S_OK);
        _com_ptr_t<IKVTEAccrHist> row(raw, false);
        ASSERT_EQ(row->put_Parent(accrual), S_OK);
        ASSERT_EQ(row->InitEmpty(), S_OK);
        ASSERT_EQ(row->put_co(B("TST")), S_OK);
        ASSERT_EQ(row->put_ID(B("100")), S_OK);
        ASSERT_EQ(row->put_bcode(B("VAC")), S_OK);
        ASSERT_EQ(row->put_date(Day(2024, 1, 1) + n), S_OK);
        ASSERT_EQ(row->put_Process(2024010100 + n), S_OK);
        ASSERT_EQ(row->put_TransType(B(c.saved)), S_OK);
        ASSERT_EQ(row->put_hours(1.5), S_OK);
        ASSERT_EQ(row->SaveChanges(), S_OK) << LastError(row);
        EXPECT_EQ(QueryText("SELECT COALESCE(TransType, '') FROM EAccrHist WHERE co = 'TST' AND process = " +
                            std::to_string(2024010100 + n)),
                  c.stored)
            << c.saved;
        ++n;
    }

    RunSql(
        "DELETE FROM EAccrHist WHERE co = 'TST'\n"
        "INSERT INTO EAccrHist (co, id, bcode, date, process, checkSequence, TransType, hours) VALUES "
        "('TST', '100', 'VAC', '2024-03-31', 2024033101, 0, '1U', 2)\n"
        "INSERT INTO EAccrHist (co, id, bcode, date, process, checkSequence, TransType, hours) VALUES "
        "('TST', '100', 'VAC', '2024-03-31', 2024033101, 0, '4U', -8)\n"
        "INSERT INTO EAccrHist (co, id, bcode, date, process, checkSequence, TransType, hours) VALUES "
        "('TST', '100', 'VAC', '2024-04-15', 2024041501, 0, '2C', -3)\n"
        "INSERT INTO EAccrHist (co, id, bcode, date, process, checkSequence, TransType, hours) VALUES "
        "('TST', '100', 'SICK', '2024-05-01', 2024050101, 0, '1U', 1)\n"
        "INSERT INTO EAccrHist (co, id, bcode, date, process, checkSequence, TransType, hours) VALUES "
        "('TST', '100', 'VAC', '2024-03-31', 2024033101, 0, '7A', 1)");
    AccrPtr fresh = Accrual();
    IKVTCollection* raw = nullptr;
    ASSERT_EQ(fresh->get_History(&raw), S_OK) << LastError(fresh);
    CollectionPtr history(raw, false);
    LONG count = 0;
    ASSERT_EQ(history->get_Count(&count), S_OK);
    std::vector<std::string> descriptions;
    for (LONG i = 0; i < count; ++i) {
        IKVTEntity* item = nullptr;
        ASSERT_EQ(history->get_ItemByIx(i, &item), S_OK);
        EntityPtr row(item, false);
        BSTR b = nullptr;
        ASSERT_EQ(row->get_DescFieldValue(&b), S_OK);
        descriptions.push_back(Text(b));
    }
    EXPECT_EQ(descriptions,
              (std::vector<std::string>{"04/15/2024-2C", "03/31/2024-7A", "03/31/2024-4U", "03/31/2024-1U"}));
    IKVTCollection* again = nullptr;
    ASSERT_EQ(fresh->get_History(&again), S_OK);
    EXPECT_EQ(again, raw) << "the history is loaded once and kept";
    again->Release();
}

// The classes' lists by ProgID: the accruals under the employee, the history and bank rows under
// the accrual whose owner fields they carry.
TEST_F(AccrualRecords, ClassesAreListedUnderTheirOwners) {
    Enrol();
    RunSql(
        "INSERT INTO EAccrHist (co, id, bcode, date, process, TransType, hours) VALUES "
        "('TST', '100', 'VAC', '2024-03-31', 2024033101, '1U', 2)\n"
        "INSERT INTO EAccrBankBalance (co, ID, Bcode, EffectiveDate, AvailableHours, AvailableDollars) VALUES "
        "('TST', '100', 'VAC', '2024-01-01', 4, 80)");
    EntityPtr employee = Employee();
    AccrPtr accrual = Accrual();
    const std::pair<IKVTEntity*, const char*> lists[] = {{employee, "VoskEmployee.EAccr"},
                                                         {accrual, "VoskEmployee.EAccrHist"},
                                                         {accrual, "VoskEmployee.EAccrBankBalance"}};
    for (const auto& [owner, progId] : lists) {
        IKVTCollection* raw = nullptr;
        ASSERT_EQ(owner->get_XCollection(B(progId), B(""), &raw), S_OK) << progId << ": " << LastError(owner);
        CollectionPtr list(raw, false);
        LONG count = 0;
        ASSERT_EQ(list->get_Count(&count), S_OK);
        EXPECT_EQ(count, 1) << progId;
    }
}

}  // namespace
}  // namespace vosk::test::accruals
