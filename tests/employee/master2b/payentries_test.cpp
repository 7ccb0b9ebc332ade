// The employee's paychecks as collections: pay entries of a payroll ready to be calculated or not
// yet processed, the entries of one batch, pre-calculated and history paychecks, the report
// range's paychecks, the latest paycheck, and the accruals of both modes.
#include "tests/employee/master2b/world.h"

namespace master2b_test {
namespace {

constexpr const char* kCalendar = "TST-2024-02";  // batches A and VM1

class PayEntriesTest : public World {
protected:
    // A paycheck row labelled by its check number.
    static void Row(const char* table, const char* id, const char* calendarId, const char* batch,
                    const char* calcFlag, const char* number, const char* checkDate = "2024-01-19",
                    int process = 0) {
        char sql[512];
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO %s (co, id, CALENDARID, batch, calcFlag, checkNumber, checkDate, process) "
                      "VALUES ('TST', '%s', '%s', '%s', '%s', '%s', '%s', %d)",
                      table, id, calendarId, batch, calcFlag, number, checkDate, process);
        RunSql(sql);
    }
    static void BatchStatus(const char* batch, const char* status) {
        RunSql(std::string("UPDATE CCalendarDetail SET status = '") + status + "' WHERE calendarId = '" +
               kCalendar + "' AND batch = '" + batch + "'");
    }
    // Entries of employee 100 in batch A (closed) and VM1 (open), calculated or not, and rows that
    // belong to no one here: another employee, another payroll.
    void Entries() {
        BatchStatus("A", "Closed");
        BatchStatus("VM1", "Open");
        Row("EPayEntry", "100", kCalendar, "A", "U", "A-u1");
        Row("EPayEntry", "100", kCalendar, "A", "C", "A-calc");
        Row("EPayEntry", "100", kCalendar, "VM1", "U", "VM1-u");
        Row("EPayEntry", "100", kCalendar, "A", "U", "A-u2");
        Row("EPayEntry", "101", kCalendar, "A", "U", "other-employee");
        Row("EPayEntry", "100", "TST-2024-01", "A", "U", "other-payroll");
    }
};

TEST_F(PayEntriesTest, ReadyEntriesAreTheUncalculatedOnesOfClosedOrSubmittedBatches) {
    Entries();
    struct Case {
        const char* batchA;
        const char* batchVM1;
        std::vector<std::string> ready;
    } cases[] = {
        {"Closed", "Open", {"A-u1", "A-u2"}},
        {"Submitted", "Closed", {"A-u1", "VM1-u", "A-u2"}},
        {"Open", "SHold", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.batchA) + "/" + c.batchVM1);
        BatchStatus("A", c.batchA);
        BatchStatus("VM1", c.batchVM1);
        CEmployee* employee = Employee();
        Held<IKVTEPaycheckCollection> ready;
        ASSERT_EQ(employee->get_ReadyForProcessPayEntry(_bstr_t(kCalendar), &ready), S_OK)
            << employee->LastError.GetString();
        std::vector<std::string> numbers = Column(ready, "checkNumber");
        std::sort(numbers.begin(), numbers.end());
        std::vector<std::string> want = c.ready;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(numbers, want);
    }
}

TEST_F(PayEntriesTest, UnprocessedEntriesAreThoseOfBatchesInAnyLiveState) {
    Entries();
    CEmployee* employee = Employee();
    Held<IKVTEPaycheckCollection> unprocessed;
    ASSERT_EQ(employee->get_UnprocessedPayEntry(_bstr_t(kCalendar), &unprocessed), S_OK);
    std::vector<std::string> numbers = Column(unprocessed, "checkNumber");
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"A-calc", "A-u1", "A-u2", "VM1-u"}));
    EXPECT_EQ(ModeOf(unprocessed), 1);
}

// The collection the payroll run calculates is the employee's own: one object per calendar entry
// as written, letter case included.
TEST_F(PayEntriesTest, CalendarCollectionsAreCachedPerExactIdentifier) {
    Entries();
    CEmployee* employee = Employee();
    Held<IKVTEPaycheckCollection> first, second, otherCase, history;
    ASSERT_EQ(employee->get_ReadyForProcessPayEntry(_bstr_t(kCalendar), &first), S_OK);
    ASSERT_EQ(employee->get_ReadyForProcessPayEntry(_bstr_t(kCalendar), &second), S_OK);
    EXPECT_EQ(first.get(), second.get());
    ASSERT_EQ(employee->get_ReadyForProcessPayEntry(_bstr_t("tst-2024-02"), &otherCase), S_OK);
    EXPECT_NE(otherCase.get(), first.get());
    ASSERT_EQ(employee->get_PayrollHistory(_bstr_t(kCalendar), &history), S_OK);
    EXPECT_NE(static_cast<IKVTCollection*>(history.get()), static_cast<IKVTCollection*>(first.get()));
    EXPECT_EQ(employee->get_ReadyForProcessPayEntry(_bstr_t(kCalendar), nullptr), E_POINTER);
}

// A calendar identifier is a value of the filter, never part of its syntax.
TEST_F(PayEntriesTest, QuotesInACalendarIdentifierStayInTheValue) {
    Entries();
    RunSql("UPDATE CCalendarDetail SET status = 'Closed'");
    CEmployee* employee = Employee();
    for (const char* id : {"x' OR '1' = '1", "O'Brien"}) {
        SCOPED_TRACE(id);
        Held<IKVTEPaycheckCollection> ready;
        ASSERT_EQ(employee->get_ReadyForProcessPayEntry(_bstr_t(id), &ready), S_OK)
            << employee->LastError.GetString();
        EXPECT_TRUE(Column(ready, "checkNumber").empty());
    }
}

TEST_F(PayEntriesTest, PayrollHistoryHoldsTheHistoryPaychecksOfTheCalendarEntry) {
    Row("EPayHist", "100", kCalendar, "A", "", "h1");
    Row("EPayHist", "100", "TST-2024-01", "A", "", "h0");
    Row("EPayEntry", "100", kCalendar, "A", "U", "entry");
    CEmployee* employee = Employee();
    Held<IKVTEPaycheckCollection> history;
    ASSERT_EQ(employee->get_PayrollHistory(_bstr_t(kCalendar), &history), S_OK);
    EXPECT_EQ(Column(history, "checkNumber"), (std::vector<std::string>{"h1"}));
    EXPECT_EQ(ModeOf(history), 0);
}

TEST_F(PayEntriesTest, ABatchIsReadAfreshAndSharesTheUnprocessedObjects) {
    Entries();
    CEmployee* employee = Employee();
    Held<IKVTEPaycheckCollection> before;
    ASSERT_EQ(employee->get_UnprocessedPayEntry(_bstr_t(kCalendar), &before), S_OK);
    // An entry added after the unprocessed entries were cached is seen by the batch.
    Row("EPayEntry", "100", kCalendar, "A", "U", "A-late");

    Held<> batch;
    ASSERT_EQ(employee->get_PayEntryBatch(_bstr_t(kCalendar), _bstr_t("A"), &batch), S_OK);
    std::vector<std::string> numbers = Column(batch, "checkNumber");
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"A-calc", "A-late", "A-u1", "A-u2"}));
    EXPECT_EQ(ModeOf(batch), 1);

    // The following unprocessed call hands out the collection the batch loaded, whose items are
    // the batch's.
    Held<IKVTEPaycheckCollection> after;
    ASSERT_EQ(employee->get_UnprocessedPayEntry(_bstr_t(kCalendar), &after), S_OK);
    EXPECT_NE(after.get(), before.get());
    LONG n = 0;
    after->get_Count(&n);
    EXPECT_EQ(n, 5);
    IKVTEntity* fromBatch = nullptr;
    ASSERT_EQ(batch->get_ItemByIx(0, &fromBatch), S_OK);
    bool shared = false;
    for (LONG i = 0; i < n; ++i) {
        IKVTEntity* item = nullptr;
        after->get_ItemByIx(i, &item);
        shared = shared || item == fromBatch;
        item->Release();
    }
    fromBatch->Release();
    EXPECT_TRUE(shared);
}

TEST_F(PayEntriesTest, BatchesWithoutEntriesAndPrecalcBatches) {
    Entries();
    CEmployee* employee = Employee();
    Held<> none, precalc;
    ASSERT_EQ(employee->get_PayEntryBatch(_bstr_t(kCalendar), _bstr_t("ZZ"), &none), S_OK);
    EXPECT_TRUE(Column(none, "checkNumber").empty());
    EXPECT_EQ(ModeOf(none), 1);
    ASSERT_EQ(employee->get_PayEntryPrecalcBatch(_bstr_t(kCalendar), _bstr_t("VM1"), &precalc), S_OK);
    EXPECT_EQ(Column(precalc, "checkNumber"), (std::vector<std::string>{"VM1-u"}));
    EXPECT_EQ(ModeOf(precalc), 2);
    EXPECT_EQ(employee->get_PayEntryBatch(_bstr_t(kCalendar), _bstr_t("A"), nullptr), E_POINTER);
}

// Only the last calendar entry asked for is kept: A, B, A loads three times.
TEST_F(PayEntriesTest, PrecalcPayKeepsTheLastCalendarEntry) {
    Row("EPayPrecalc", "100", kCalendar, "A", "", "pre-a");
    Row("EPayPrecalc", "100", "TST-2024-01", "A", "", "pre-b");
    CEmployee* employee = Employee();
    Held<> a1, a2, b, a3;
    ASSERT_EQ(employee->get_PrecalcPay(_bstr_t(kCalendar), &a1), S_OK) << employee->LastError.GetString();
    ASSERT_EQ(employee->get_PrecalcPay(_bstr_t(kCalendar), &a2), S_OK);
    EXPECT_EQ(a1.get(), a2.get());
    EXPECT_EQ(Column(a1, "checkNumber"), (std::vector<std::string>{"pre-a"}));
    ASSERT_EQ(employee->get_PrecalcPay(_bstr_t("TST-2024-01"), &b), S_OK);
    EXPECT_EQ(Column(b, "checkNumber"), (std::vector<std::string>{"pre-b"}));
    ASSERT_EQ(employee->get_PrecalcPay(_bstr_t(kCalendar), &a3), S_OK);
    EXPECT_NE(a3.get(), a1.get());
}

TEST_F(PayEntriesTest, LastPaycheckHasTheLatestCheckDateAndTheEarlierOfATie) {
    CEmployee* employee = Employee();
    IKVTEntity* last = reinterpret_cast<IKVTEntity*>(1);
    ASSERT_EQ(employee->get_LastPaycheck(&last), S_OK);
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(employee->get_LastPaycheck(nullptr), E_POINTER);

    Row("EPayHist", "100", kCalendar, "A", "", "early", "2024-01-05", 1);
    Row("EPayHist", "100", kCalendar, "A", "", "late-1", "2024-03-01", 2);
    Row("EPayHist", "100", kCalendar, "A", "", "late-2", "2024-03-01", 3);
    CEmployee* again = Employee();
    ASSERT_EQ(again->get_LastPaycheck(&last), S_OK);
    ASSERT_NE(last, nullptr);
    // History comes in check-date order, then by calculation order: late-1 before late-2.
    EXPECT_EQ(FieldText(last, "checkNumber"), "late-1");
    last->Release();
}

TEST_F(PayEntriesTest, PlainPaycheckCollectionsAreLoadedOnce) {
    Row("EPayHist", "100", kCalendar, "A", "", "h-jan", "2024-01-19", 2024011901);
    Row("EPayHist", "100", kCalendar, "A", "", "h-mar", "2024-03-01", 2024030101);
    Row("EPayHist", "101", kCalendar, "A", "", "h-other", "2024-01-19", 2024011901);
    Row("EPayEntry", "100", kCalendar, "A", "U", "entry");
    CEmployee* employee = Employee();
    Held<> history, history2, entries, rept;
    ASSERT_EQ(employee->get_HistoryPaychecks(&history), S_OK);
    EXPECT_EQ(Column(history, "checkNumber"), (std::vector<std::string>{"h-jan", "h-mar"}));
    ASSERT_EQ(employee->get_HistoryPaychecks(&history2), S_OK);
    EXPECT_EQ(history.get(), history2.get());
    ASSERT_EQ(employee->get_EntryPaychecks(&entries), S_OK);
    EXPECT_EQ(Column(entries, "checkNumber"), (std::vector<std::string>{"entry"}));
    // The report range of the small company: processes 2024010101 to 2024021601.
    ASSERT_EQ(employee->get_ReptPaychecks(&rept), S_OK) << employee->LastError.GetString();
    EXPECT_EQ(Column(rept, "checkNumber"), (std::vector<std::string>{"h-jan"}));
}

TEST_F(PayEntriesTest, AccrualsOfEitherModeShareOneReloadingCollection) {
    RunSql(
        "INSERT INTO EAccr (co, ID, bcode, hours) VALUES ('TST', '100', 'VAC', 1) "
        "INSERT INTO EAccrPrecalc (co, ID, bcode, hours) VALUES ('TST', '100', 'SICK', 2)");
    CEmployee* employee = Employee();
    Held<> process, process2, precalc, back, forced;
    ASSERT_EQ(employee->get_Accruals(&process), S_OK) << employee->LastError.GetString();
    EXPECT_EQ(Column(process, "bcode"), (std::vector<std::string>{"VAC"}));
    EXPECT_EQ(ModeOf(process), 0);
    ASSERT_EQ(employee->get_Accruals(&process2), S_OK);
    EXPECT_EQ(process.get(), process2.get());
    ASSERT_EQ(employee->get_PrecalcAccruals(&precalc), S_OK);
    EXPECT_EQ(Column(precalc, "bcode"), (std::vector<std::string>{"SICK"}));
    EXPECT_EQ(ModeOf(precalc), 1);
    ASSERT_EQ(employee->get_Accruals(&back), S_OK);
    EXPECT_NE(back.get(), process.get());
    EXPECT_EQ(ModeOf(back), 0);
    ASSERT_EQ(employee->put_ForceReloadOfCachedItems(1), S_OK);
    ASSERT_EQ(employee->get_Accruals(&forced), S_OK);
    EXPECT_NE(forced.get(), back.get());
}

// The latest review by its date, the latest raise by its effective date; of equal dates the
// earlier record in the order of the employee's reviews.
TEST_F(PayEntriesTest, LastReviewAndLastRaiseAreTheLatestByTheirOwnDate) {
    RunSql(
        "DELETE FROM EReview "
        "INSERT INTO EReview (co, ID, date, effectiveDate, reviewer) VALUES ('TST', '100', '2023-01-10', "
        "'2023-09-01', 'old') "
        "INSERT INTO EReview (co, ID, date, effectiveDate, reviewer) VALUES ('TST', '100', '2024-01-10', "
        "'2023-10-01', 'tie-a') "
        "INSERT INTO EReview (co, ID, date, effectiveDate, reviewer) VALUES ('TST', '100', '2024-01-10', "
        "'2024-02-01', 'tie-b') "
        "INSERT INTO EReview (co, ID, date, effectiveDate, reviewer) VALUES ('TST', '101', '2025-01-10', "
        "'2025-02-01', 'other')");
    CEmployee* employee = Employee();
    Held<> reviews;
    ASSERT_EQ(employee->get_Reviews(&reviews), S_OK);
    std::vector<std::string> order = Column(reviews, "reviewer");
    ASSERT_EQ(order.size(), 3u);
    // Of the two reviews of 10 January 2024, the one the collection lists first.
    std::string firstTie = order[1] == "old" ? order[2] : order[1];

    IKVTEntity* review = nullptr;
    ASSERT_EQ(employee->get_LastReview(&review), S_OK) << employee->LastError.GetString();
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(FieldText(review, "reviewer"), firstTie);
    review->Release();
    IKVTEntity* raise = nullptr;
    ASSERT_EQ(employee->get_LastRaise(&raise), S_OK);
    ASSERT_NE(raise, nullptr);
    EXPECT_EQ(FieldText(raise, "reviewer"), "tie-b");
    raise->Release();
    EXPECT_EQ(employee->get_LastReview(nullptr), E_POINTER);
    EXPECT_EQ(employee->get_LastRaise(nullptr), E_POINTER);

    // Without reviews there is no latest one, and that is no failure.
    RunSql("DELETE FROM EReview");
    CEmployee* empty = Employee("101");
    IKVTEntity* nothing = reinterpret_cast<IKVTEntity*>(1);
    ASSERT_EQ(empty->get_LastRaise(&nothing), S_OK);
    EXPECT_EQ(nothing, nullptr);
}

// XCollection of a class whose mode chooses its table: the employee's own mode (0, history) is
// the class's, and the list answers the employee's rows of that table.
TEST_F(PayEntriesTest, XCollectionListsTheClassesWhoseModeChoosesTheirTable) {
    Row("EPayHist", "100", kCalendar, "A", "", "h1");
    Row("EPayHist", "100", "TST-2024-01", "A", "", "h0");
    Row("EPayHist", "101", kCalendar, "A", "", "h-other");
    Row("EPayEntry", "100", kCalendar, "A", "U", "entry");
    CEmployee* employee = Employee();
    IKVTEntity* entity = static_cast<IKVTEmployee*>(employee);
    Held<> paychecks;
    ASSERT_EQ(entity->get_XCollection(_bstr_t("VoskEmployee.EPaycheck"), _bstr_t(""), &paychecks), S_OK)
        << employee->LastError.GetString();
    std::vector<std::string> numbers = Column(paychecks, "checkNumber");
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"h0", "h1"}));
    for (const char* progId : {"VoskEmployee.EPaycheckDetail", "VoskEmployee.EAccr", "VoskEmployee.ELaborDist"}) {
        Held<> list;
        EXPECT_EQ(entity->get_XCollection(_bstr_t(progId), _bstr_t(""), &list), S_OK)
            << progId << ": " << employee->LastError.GetString();
        EXPECT_TRUE(list.get()) << progId;
    }
}

TEST_F(PayEntriesTest, ReleasedCachesLoadAfresh) {
    Row("EPayHist", "100", kCalendar, "A", "", "h1");
    CEmployee* employee = Employee();
    Held<IKVTEPaycheckCollection> history, again;
    ASSERT_EQ(employee->get_PayrollHistory(_bstr_t(kCalendar), &history), S_OK);
    Row("EPayHist", "100", kCalendar, "A", "", "h2");
    employee->KillChildCollections();
    ASSERT_EQ(employee->get_PayrollHistory(_bstr_t(kCalendar), &again), S_OK);
    EXPECT_NE(again.get(), history.get());
    EXPECT_EQ(Column(again, "checkNumber").size(), 2u);
    EXPECT_EQ(Column(history, "checkNumber").size(), 1u);
}

}  // namespace
}  // namespace master2b_test
