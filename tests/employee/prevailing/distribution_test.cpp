// Automatic labor distribution of employee 100's earning lines over his labor allocations, and the
// labor recalculation's variant that replaces the lines' codes. The code group WORKED holds REG
// and OT. Figures are hand-computed.
#include <sstream>

#include "tests/employee/prevailing/paycheck_world.h"

namespace vosk::test {
namespace {

// One labor allocation record of the employee.
struct Allocation {
    double percentage;
    const char* cc1;
    const char* job;
    const char* start = "2020-01-01";
    const char* end = nullptr;
    const char* ecode = "";
};

class DistributionWorld : public PaycheckWorld {
protected:
    static void SetUpTestSuite() { StartWorld("DELETE FROM EDept"); }

    void Allocate(std::initializer_list<Allocation> records) {
        std::ostringstream sql;
        sql << "DELETE FROM EDept";
        for (const Allocation& a : records)
            sql << "\nINSERT INTO EDept (co, ID, percentage, ecode, cc1, jobCode, startDate, endDate) VALUES ('TST', "
                   "'100', "
                << a.percentage << ", '" << a.ecode << "', '" << a.cc1 << "', '" << a.job << "', '" << a.start << "', "
                << (a.end ? std::string("'") + a.end + "'" : std::string("NULL")) << ")";
        vosk::fixtures::RunSql(sql.str());
    }
    void TearDown() override {
        vosk::fixtures::RunSql("DELETE FROM EDept");
        PaycheckWorld::TearDown();
    }
};

// code, hours, amount, cc1, job of one line.
struct Want {
    std::string code;
    double hours, amount;
    std::string cc1, job;
};

void ExpectLines(const std::vector<DetailPtr>& lines, const std::vector<Want>& want, const std::string& what) {
    ASSERT_EQ(lines.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        Seen s = PaycheckWorld::See(lines[i]);
        EXPECT_EQ(s.code, want[i].code) << what << " line " << i;
        EXPECT_NEAR(s.hours, want[i].hours, 1e-9) << what << " line " << i;
        EXPECT_NEAR(s.amount, want[i].amount, 1e-9) << what << " line " << i;
        EXPECT_EQ(s.cc1, want[i].cc1) << what << " line " << i;
        EXPECT_EQ(s.job, want[i].job) << what << " line " << i;
    }
}

TEST_F(DistributionWorld, SharesOfOneEarningLine) {
    // Allocations come in start-date order; the line is REG 8 hours 100.00 unless a case says else.
    struct Case {
        const char* what;
        std::vector<Allocation> records;
        double hours, amount;
        const char* lineCc1;
        std::vector<Want> want;
    } cases[] = {
        // 100 per cent: the line is the first share and keeps the rounding difference (2.67 - 0.01).
        {"thirds",
         {{33.33, "A1", "JA", "2020-01-01"}, {33.33, "B1", "JB", "2020-01-02"}, {33.34, "C1", "JC", "2020-01-03"}},
         8, 100, "",
         {{"REG", 2.66, 33.33, "A1", "JA"}, {"REG", 2.67, 33.33, "B1", "JB"}, {"REG", 2.67, 33.34, "C1", "JC"}}},
        // Below 100: the share gets a line of its own, the line keeps the rest and its own codes;
        // the share's line keeps the line's cost centre and takes the job it lacked.
        {"one share of 60", {{60, "R1", "JR"}}, 10, 200, "OWN",
         {{"REG", 4, 80, "OWN", ""}, {"REG", 6, 120, "OWN", "JR"}}},
        // Above 100: the line's rest is negative.
        {"120 per cent", {{60, "R1", "JR", "2020-01-01"}, {60, "S1", "JS", "2020-01-02"}}, 10, 200, "",
         {{"REG", -2, -40, "", ""}, {"REG", 6, 120, "R1", "JR"}, {"REG", 6, 120, "S1", "JS"}}},
        // 99.999 rounds to 100: handled as a whole split.
        {"99.999", {{33.333, "A1", "JA", "2020-01-01"}, {66.666, "B1", "JB", "2020-01-02"}}, 3, 30, "",
         {{"REG", 1, 10, "A1", "JA"}, {"REG", 2, 20, "B1", "JB"}}},
        {"hours beyond cents", {{100, "A1", "JA"}}, 8.333, 100, "", {{"REG", 8.33, 100, "A1", "JA"}}},
        // A first allocation of 0 per cent takes over the line with nothing; the next gets all.
        {"0 per cent first", {{0, "Z1", "JZ", "2020-01-01"}, {100, "A1", "JA", "2020-01-02"}}, 8, 100, "",
         {{"REG", 0, 0, "Z1", "JZ"}, {"REG", 8, 100, "A1", "JA"}}},
        // Ended allocations count neither in the total nor in the split.
        {"ended record", {{50, "OLD", "JO", "2019-01-01", "2019-12-31"}, {100, "A1", "JA", "2020-01-02"}}, 8, 100, "",
         {{"REG", 8, 100, "A1", "JA"}}},
        {"total of 0", {{0, "Z1", "JZ"}}, 8, 100, "", {{"REG", 8, 100, "", ""}}},
    };
    for (const Case& c : cases) {
        Allocate({});
        for (const Allocation& a : c.records) {
            std::ostringstream sql;
            sql << "INSERT INTO EDept (co, ID, percentage, ecode, cc1, jobCode, startDate, endDate) VALUES ('TST', "
                   "'100', "
                << a.percentage << ", '', '" << a.cc1 << "', '" << a.job << "', '" << a.start << "', "
                << (a.end ? std::string("'") + a.end + "'" : std::string("NULL")) << ")";
            vosk::fixtures::RunSql(sql.str());
        }
        CEPaycheck* p = NewPaycheck();
        DetailPtr line = Line(p, "E", "REG", c.hours, c.amount);
        line->put_cc1(B(c.lineCc1));
        ASSERT_EQ(p->AutoDistribution(), S_OK) << c.what;
        ExpectLines(Lines(p), c.want, c.what);
    }
}

TEST_F(DistributionWorld, LinesThatAreNotSplit) {
    Allocate({{100, "A1", "JA"}});
    // A blocked paycheck changes nothing.
    CEPaycheck* blocked = NewPaycheck();
    blocked->put_distributionsBlocked(1);
    Line(blocked, "E", "REG", 8, 100);
    ASSERT_EQ(blocked->AutoDistribution(), S_OK);
    ExpectLines(Lines(blocked), {{"REG", 8, 100, "", ""}}, "blocked");
    // Only earning lines are split, a line of 0 hours and 0 amount included.
    CEPaycheck* p = NewPaycheck();
    Line(p, "D", "MED", 0, 25);
    Line(p, "E", "BON", 0, 0);
    ASSERT_EQ(p->AutoDistribution(), S_OK);
    ExpectLines(Lines(p), {{"MED", 0, 25, "", ""}, {"BON", 0, 0, "A1", "JA"}}, "kinds");
    // An employee without allocations.
    Allocate({});
    CEPaycheck* none = NewPaycheck();
    Line(none, "E", "REG", 8, 100);
    ASSERT_EQ(none->AutoDistribution(), S_OK);
    ExpectLines(Lines(none), {{"REG", 8, 100, "", ""}}, "no allocations");
}

TEST_F(DistributionWorld, AnAllocationServesItsCodeGroupOrItsOneCode) {
    Allocation worked{100, "G1", "JG", "2020-01-01", nullptr, "WORKED"};
    Allocation bonus{100, "K1", "JK", "2020-01-02", nullptr, "BON"};
    Allocate({worked, bonus});
    CEPaycheck* p = NewPaycheck();
    Line(p, "E", "OT", 2, 60);
    Line(p, "E", "BON", 0, 50);
    Line(p, "E", "FCASH", 1, 10);  // served by neither: kept as it is
    ASSERT_EQ(p->AutoDistribution(), S_OK);
    ExpectLines(Lines(p), {{"OT", 2, 60, "G1", "JG"}, {"BON", 0, 50, "K1", "JK"}, {"FCASH", 1, 10, "", ""}},
                "by code");
}

TEST_F(DistributionWorld, TheRecalculationReplacesTheLinesCodes) {
    Allocate({{50, "A1", "JA", "2020-01-01"}, {50, "", "JB", "2020-01-02"}});
    auto coded = [&](CEPaycheck* p) {
        DetailPtr line = Line(p, "E", "REG", 8, 100, "OJ");
        line->put_cc1(B("OWN"));
        line->put_wcc(B("8810"));
    };
    CEPaycheck* calc = NewPaycheck();
    coded(calc);
    ASSERT_EQ(calc->AutoDistribution(), S_OK);
    ExpectLines(Lines(calc), {{"REG", 4, 50, "OWN", "OJ"}, {"REG", 4, 50, "OWN", "OJ"}}, "calculation keeps codes");

    CEPaycheck* recalc = NewPaycheck();
    coded(recalc);
    ASSERT_EQ(recalc->AutoDistributionRecalc(), S_OK);
    // An empty code of the allocation empties the line's; the class stays the line's.
    std::vector<DetailPtr> lines = Lines(recalc);
    ExpectLines(lines, {{"REG", 4, 50, "A1", "JA"}, {"REG", 4, 50, "", "JB"}}, "recalculation replaces codes");
    for (const DetailPtr& l : lines) EXPECT_EQ(See(l).wcc, "8810");
}

TEST_F(DistributionWorld, AShareThatCannotBeAddedFailsWithItsReason) {
    // A line of a code the company does not have cannot be copied for the share of 60.
    Allocate({{60, "R1", "JR"}});
    CEPaycheck* p = NewPaycheck();
    Line(p, "E", "ZZZ", 10, 200);
    EXPECT_TRUE(FAILED(p->AutoDistribution()));
    EXPECT_FALSE(errors_.empty());
    EXPECT_EQ(Lines(p).size(), 1u);
}

// A paycheck that counts the rebuilds of its labor distribution records.
class CountingPaycheck : public CEPaycheck {
public:
    int builds = 0;
    HRESULT BuildLaborDistribution(IDispatch*) override {
        ++builds;
        return S_OK;
    }
};

TEST_F(DistributionWorld, ALaborRecalculationStopsWhenTheSplitFails) {
    Allocate({{60, "R1", "JR"}});
    CountingPaycheck* good = NewPaycheck<CountingPaycheck>();
    Line(good, "E", "REG", 10, 200);
    ASSERT_EQ(good->RecalculateLabor(0), S_OK);
    EXPECT_EQ(good->builds, 1);
    ExpectLines(Lines(good), {{"REG", 4, 80, "", ""}, {"REG", 6, 120, "R1", "JR"}}, "recalculated");

    // The half-split line must not become labor records, and the caller learns of the failure.
    CountingPaycheck* bad = NewPaycheck<CountingPaycheck>();
    Line(bad, "E", "ZZZ", 10, 200);
    EXPECT_TRUE(FAILED(bad->RecalculateLabor(0)));
    EXPECT_EQ(bad->builds, 0);
}

}  // namespace
}  // namespace vosk::test
