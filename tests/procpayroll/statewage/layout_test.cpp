// The state wage files' field functions and layout tables on their own: RIGHT's rounding and its
// two failures, the numeric state codes, the SSN rule and the ZIP parts; every compiled-in table
// passes its load checks, and a table that breaks one is refused naming its line.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "outside/kvtmisc/dates.h"
#include "procpayroll/statewage/engine.h"
#include "procpayroll/statewage/fields.h"
#include "procpayroll/statewage/layout.h"

namespace {

using namespace vosk::statewage;

TEST(StateWageFields, RightRoundsHalvesAwayFromZeroAndReportsWhatDoesNotFit) {
    struct Case {
        double value;
        int width;
        const char* text;
        RightStatus status;
    } cases[] = {
        {1234.56 * 100, 9, "000123456", RightStatus::Ok},  // 123455.99999999999 in binary
        {0.5, 3, "001", RightStatus::Ok},
        {2.5, 3, "003", RightStatus::Ok},
        {480.5, 3, "481", RightStatus::Ok},
        {12345, 9, "000012345", RightStatus::Ok},
        {0, 11, "00000000000", RightStatus::Ok},
        {-0.004 * 100, 5, "00000", RightStatus::Ok},  // rounds to zero: nothing negative is written
        {-1, 5, "00000", RightStatus::Negative},
        {-1234.56 * 100, 9, "000000000", RightStatus::Negative},
        {1234567890, 9, "234567890", RightStatus::TooWide},  // ten digits in nine
        {999999999.5, 9, "000000000", RightStatus::TooWide},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(AppendRight(out, c.value, c.width), c.status) << c.value;
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST(StateWageFields, UleftCutsOrFillsAndKeepsLetterCase) {
    EXPECT_EQ(std::string(ULEFT("McDonald", 4).GetString()), "McDo");
    EXPECT_EQ(std::string(ULEFT("ab", 4).GetString()), "ab  ");
    EXPECT_EQ(std::string(ULEFT("", 3).GetString()), "   ");
}

TEST(StateWageFields, NumericStateIsTheFederalCode) {
    const std::pair<const char*, const char*> cases[] = {{"NV", "32"}, {"PR", "72"}, {"AK", "02"}, {"ca", "06"},
                                                          {"DC", "11"}, {"WY", "56"}, {"", ""}, {"XX", ""}, {"NVA", ""}};
    for (auto& [abbr, code] : cases) EXPECT_STREQ(NumericState(abbr), code) << abbr;
}

TEST(StateWageFields, StandardSsnRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"123-45-6789", "123456789"}, {"123456789", "123456789"}, {"12-345-678", "I        "},
        {"000-00-0000", "I        "}, {"999999999", "I        "},  {"", "I        "},
        {"1234567890", "I        "},  {"666-55-4444", "666554444"},
    };
    for (auto& [ssn, field] : cases) EXPECT_EQ(StandardSsn(ssn), field) << ssn;
}

TEST(StateWageFields, ZipFromItsDigitsInFiveAndFourCharacterFields) {
    struct Case {
        const char* zip;
        const char* five;
        const char* ext5;
        const char* ext4;
    } cases[] = {
        {"94110", "94110", "     ", "    "},
        {"99501-1234", "99501", "-1234", "1234"},
        {"995011234", "99501", "-1234", "1234"},  // nine bare digits, as a stored ZIP+4
        {"", "", "     ", "    "},
        {"9450", "9450", "     ", "    "},
    };
    for (const Case& c : cases) {
        ZipParts parts = SplitZip(c.zip);
        EXPECT_EQ(parts.five, c.five) << c.zip;
        std::string five, four;
        AppendZipExtension(five, parts, 5);
        AppendZipExtension(four, parts, 4);
        EXPECT_EQ(five, c.ext5) << c.zip;
        EXPECT_EQ(four, c.ext4) << c.zip;
    }
}

TEST(StateWageLayouts, EveryCompiledTablePassesItsChecks) {
    std::vector<std::string> states = LayoutStates();
    for (const char* st : {"AK", "AL", "AR", "AZ", "CA", "CO", "CT"})
        EXPECT_NE(std::find(states.begin(), states.end(), st), states.end()) << st;
    for (const std::string& st : states) {
        try {
            const Layout& layout = LayoutOf(st);
            EXPECT_FALSE(layout.records.empty()) << st;
        } catch (const LayoutError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(StateWageLayouts, ATableThatBreaksACheckIsRefusedNamingItsLine) {
    const std::string head = "length\t5\nrecord\tX\tdetail\n";
    struct Case {
        std::string body;
        const char* message;
    } cases[] = {
        {"1\t1\tlit\tX\n3\t5\tblank\n", "line 2: record X has a gap at position 2"},
        {"1\t3\tlit\tX\n3\t5\tblank\n", "line 2: record X has an overlap at position 3"},
        {"1\t1\tlit\tX\n2\t4\tblank\n", "line 2: record X is 4 characters long, not 5"},
        {"1\t1\tlit\tX\n2\t5\ttext\tdetail.nosuch\n", "line 4: unknown employee value detail.nosuch"},
        {"1\t1\tlit\tX\n2\t5\ttext\tcompany.Nosuch\n", "line 4: unknown value company.Nosuch"},
        {"1\t1\tlit\tX\n2\t5\ttext\tfn:nosuch\n", "line 4: unknown function fn:nosuch"},
        {"1\t1\tlit\tXY\n2\t5\tblank\n", "line 3: the text \"XY\" is wider than positions 1-1"},
        {"1\t1\tlit\tX\n2\t5\tnum\tdetail.lastname\n", "line 4: a number field takes a number"},
        {"1\t1\tlit\tX\n2\t5\tbox\tdetail.lastname\n", "line 4: unknown field kind box"},
        {"1\t5\tblank\nadd\tcompany.count\tdetail.lastname\n", "line 4: a sum adds numbers"},
        {"1\t5\tblank\nrecord\tY\tcompany-header\n1\t5\ttext\tssn\n", "line 5: ssn is read only in employee records"},
        {"1\t5\tblank\nrecord\tZ\tfile-trailer\n1\t5\ttext\tcompany.Name\n",
         "line 5: company.Name is read only between a company's header and its trailer"},
        {"1\t5\tnum\tcompany.missing\n", "line 3: unknown value company.missing"},
        {"1\t5\tblank\nline\t0\tX\n", "line 4: a line belongs to a text record"},
        {"1\t5\tblank\nrecord\tT\tdetail\ttext\n1\t5\tblank\n", "line 4: the text record T has fields"},
        {"1\t5\tblank\nrecord\tT\tdetail\ttext\nline\t0\t<a>{detail.QSUIWages}</a>\n",
         "line 5: a number in a line needs its format (%.2f, %d): detail.QSUIWages"},
        {"1\t5\tblank\nrecord\tT\tdetail\ttext\nline\t0\t{detail.lastname|%.2f}\n", "line 5: a number's format given to a text"},
        {"1\t5\tblank\nrecord\tT\tdetail\ttext\nline\t0\t{detail.lastname|upper}\n", "line 5: unknown way to write a value: upper"},
        {"1\t5\tblank\nrecord\tT\tdetail\ttext\nline\t0\t{detail.lastname\n", "line 5: a value without its closing brace"},
        {"1\t5\tnum\trate(1)\n", "line 3: rate takes quoted keys"},
        {"1\t5\tnum\tminus(1)\n", "line 3: minus takes two numbers"},
        {"1\t5\ttext\tchoose(1, \"a\", 2)\n", "line 3: choose takes a condition and two values of one kind"},
        {"1\t5\tnum\tqtd(\"T\", \"X\")\nrecord\tE\tcompany-header\n1\t5\tnum\tqtd(\"T\", \"X\")\n",
         "line 5: qtd is read only in employee records"},
        {"1\t5\tblank\nrecord\tF\tcompany-trailer\tfile\n1\t5\tblank\n", "line 4: a record of the company's own file needs the table's file line"},
        {"1\t5\ttext\townfile\n", "line 3: ownfile needs the table's file line"},
        {"1\t5\tnum\tdetail.sex = 1\n", "line 3: a text is compared with = or != and a quoted text"},
        {"1\t5\tnum\tdetail.sex > \"F\"\n", "line 3: a text is compared with = or != and a quoted text"},
        {"1\t5\tnum\tdetail.QSUIWages = \"F\"\n", "line 3: a comparison takes a number and a number"},
        {"1\t5\ttext\ttax(\"ME\", \"Rate\")\n", "line 3: tax takes a quoted tax code key and the name of a text"},
        {"1\t5\tnum\tcontains(detail.lastname, detail.firstname)\n", "line 3: contains takes a text and a quoted text"},
        {"1\t5\ttext\trows(detail.ssn, detail.ssn)\n", "line 3: rows takes a quoted procedure name and a key"},
        {"1\t5\tnum\titem.amount\n", "line 3: item.amount is read only in a record written for each item"},
        {"1\t5\tblank\nrecord\tR\tcompany-trailer\teach rate(\"ME\")\n1\t5\tblank\n", "line 4: each takes a list"},
        {"1\t5\tblank\nrecord\tF\tfile-header\tfile\n1\t5\tblank\nfile\tcompany\t\"x\"\n",
         "line 4: the company's own file holds only the company's records"},
    };
    for (const Case& c : cases) {
        try {
            ParseLayout("XX", head + c.body);
            ADD_FAILURE() << "accepted: " << c.body;
        } catch (const LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("layout XX.tsv"), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(ParseLayout("XX", head + "1\t1\tlit\tX\n2\t5\tnum\tcompany.count\nadd\tcompany.count\t1\n"));
    // A whole file's own file takes records of every call.
    EXPECT_NO_THROW(ParseLayout("XX", head + "1\t5\tblank\nrecord\tF\tfile-header\tfile\n1\t5\tblank\nfile\twhole\t\"x\"\n"));
    EXPECT_THROW(ParseLayout("XX", head + "1\t5\tblank\nfile\twhole\tcompany.Code\n"), LayoutError) << "no company at the file header";
    EXPECT_THROW(ParseLayout("XX", head + "1\t5\tblank\nprep\tXXSUI\tsilent\n"), LayoutError);
}

// An engine over plain values: one company, employees by their wage and name.
class FakeOutside final : public Outside, public Sink {
public:
    double wage = 0;
    std::string last = "Doe", first = "Jo";
    std::vector<std::pair<std::string, bool>> written;
    std::vector<std::string> warnings, master;
    std::string taxCode = "XXSUI", state = "XX";
    bool byFallback = false;

    std::string account = "12-34";
    std::map<std::string, std::string> texts;  // more of the employee's texts by name
    std::map<std::string, double> numbers;     // more of the employee's numbers by name
    std::vector<std::string> prepItem;         // StateValue1-3 of the preparer's item; none when empty

    void Text(Scope scope, int index, std::string& out) override {
        if (scope == Scope::Detail) {
            std::string name = DetailMemberName(index);
            out += name == "lastname" ? last : name == "ID" ? "E1" : name == "firstname" ? first : texts[name];
            return;
        }
        std::string name = OutsideMemberName(scope, index);
        out += name == "Code" ? "CO1" : name == "AccountNumber" ? account : "";
    }
    double Number(Scope scope, int index) override {
        if (scope == Scope::Tax && std::string(OutsideMemberName(scope, index)) == "Rate") return rate;
        if (scope != Scope::Detail) return 0;
        const std::string name = DetailMemberName(index);
        return name == "QSUIWages" ? wage : numbers[name];
    }
    double rate = 0, qtd = 0, flat = 0;
    std::map<std::string, double> rates{{"XXAST", 0.002}};
    bool FindPrepItem(const std::string&) override { return !prepItem.empty(); }
    std::string PrepItemValue(int n) override { return n <= static_cast<int>(prepItem.size()) ? prepItem[n - 1] : ""; }
    DATE PeriodEnd() override { return 45382; }  // 2024-03-31
    const std::string& TaxCode() override { return taxCode; }
    const std::string& State() override { return state; }
    bool FoundByFallback() override { return byFallback; }
    double OtherRate(const std::string& key) override { return rates.count(key) ? rates[key] : 0; }
    bool HasTax(const std::string& key) override { return rates.count(key) > 0; }
    double Liabilities(const std::string&, const std::string&) override { return 0; }
    std::vector<ListItem> items;
    const std::vector<ListItem>& LiabilityItems(const std::string&, const std::string&) override { return items; }
    std::map<std::string, std::string> otherTax, procedureRows;
    std::string OtherTaxText(const std::string& key, int) override { return otherTax.count(key) ? otherTax[key] : ""; }
    std::string ProcedureValue(const std::string&, const std::string& key) override {
        return procedureRows.count(key) ? procedureRows[key] : "";
    }
    std::string FolderPath(const std::string&) override { return folder; }
    double EmployeeQtd(const std::string& type, const std::string& code) override {
        return type == "T" && code == "NMWC-E" ? qtd : 0;
    }
    double EmployeeTaxFlat(const std::string& code) override { return code == "NMWC" ? flat : 0; }
    std::string folder;
    void Write(const std::string& record, bool endLine) override { written.emplace_back(record, endLine); }
    void Master(const std::string& line) override { master.push_back(line); }
    void Warning(const CString& text) override { warnings.emplace_back(text.GetString()); }
};

TEST(StateWageEngine, HeldRecordsFollowTheLeadingTrailerInOneText) {
    Layout layout = ParseLayout("XX", "length\t6\nbuffer\tlf\nrecord\tD\tdetail\tbuffer\n1\t1\tlit\tD\n2\t6\tnum\tdetail.QSUIWages\tx100\n"
                                      "add\tcompany.count\t1\nrecord\tH\tcompany-trailer\tlead\n1\t1\tlit\tH\n2\t6\tnum\tcompany.count\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    o.wage = 1.5;
    engine.Detail();
    o.wage = 2;
    engine.Detail();
    EXPECT_TRUE(o.written.empty());
    engine.CompanyTrailer();
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.written[0].first, "H00002\nD00150\nD00200");
    EXPECT_EQ(engine.Account(), "1234");
}

// The text of the failure of an employee's record that must fail.
std::string DetailFailure(Engine& engine) {
    try {
        engine.Detail();
    } catch (const WriterError& e) {
        return e.what();
    }
    return "(the record was written)";
}

TEST(StateWageEngine, NegativeAmountsWarnAndTooWideOnesFailNamingTheField) {
    Layout layout = ParseLayout("XX", "length\t6\nrecord\tS\tdetail\n1\t1\tlit\tS\n2\t6\tnum\tdetail.QSUIWages\tx100\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    o.wage = -12.34;
    engine.Detail();
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.written[0].first, "S00000");
    ASSERT_EQ(o.warnings.size(), 1u);
    EXPECT_EQ(o.warnings[0], "Company CO1, employee E1 (Doe, Jo): positions 2-6 of record S holds the negative value -12.34, written as zeros.");
    o.wage = 1000;
    EXPECT_EQ(DetailFailure(engine), "Company CO1, employee E1 (Doe, Jo): positions 2-6 of record S: the value 1000.00 does not fit in 5 digits.");
    EXPECT_EQ(o.written.size(), 1u);
}

TEST(StateWageEngine, AMissingDateIsZerosOfTheFieldsWidth) {
    Layout layout = ParseLayout("XX", "length\t11\nrecord\tS\tdetail\n1\t1\tlit\tS\n2\t5\tdate:%m%y\tdetail.hireDate\n"
                                      "6\t11\tdate:%m%Y\tperiod\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    engine.Detail();  // the fake's hire date is 0: no date
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.written[0].first, "S0000032024");
}

TEST(StateWageEngine, AnIndicatorSaysWhichKeyFoundTheTaxRecord) {
    Layout layout = ParseLayout("XX", "length\t2\nfallback\tXX\nrecord\tE\tcompany-header\n1\t1\tlit\tE\n2\t2\tnum\tfallback.used\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    o.byFallback = true;
    engine.CompanyHeader();
    ASSERT_EQ(o.written.size(), 2u);
    EXPECT_EQ(o.written[0].first, "E0");
    EXPECT_EQ(o.written[1].first, "E1");
    EXPECT_THROW(ParseLayout("XX", "length\t2\nrecord\tE\tcompany-header\n1\t1\tlit\tE\n2\t2\tnum\tfallback.used\n"), LayoutError);
}

TEST(StateWageEngine, AMissingPreparerItemWarnsTwiceAndTheFileGoesOn) {
    Layout layout = ParseLayout("XX", "length\t3\nprep\tXXSUI\nrecord\tA\tfile-header\n1\t1\tlit\tA\n2\t3\ttext\tprep.item.1\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    ASSERT_EQ(o.warnings.size(), 2u);
    EXPECT_EQ(o.warnings[0], "Preparer information for XXSUI is not populated, file will be invalid.");
    EXPECT_EQ(o.warnings[1], "See knowledge base article [1137] for more information.");
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.written[0].first, "A  ");
}

TEST(StateWageEngine, TodayIsTheProcessClocksAndMasterLinesGoToTheTransmittal) {
    vosk::kvtmisc::SetClock([] { return 45397.5; });  // 15 April 2024, noon
    Layout layout = ParseLayout("XX", "length\t9\nrecord\tA\tfile-header\n1\t1\tlit\tA\n2\t9\ttext\ttoday:%Y%m%d\n"
                                      "record\tM\tfile-trailer\tmaster\tlength 4\n1\t4\ttext\tperiod:%m%y\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    engine.FileTrailer();
    vosk::kvtmisc::SetClock(nullptr);
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.written[0].first, "A20240415");
    ASSERT_EQ(o.master.size(), 1u);
    EXPECT_EQ(o.master[0], "0324");
}

TEST(StateWageEngine, ConnecticutKeepsTheNamesLettersAccentsIncluded) {
    Layout layout = ParseLayout("CT", "length\t27\nrecord\tS\tdetail\n1\t27\ttext\tfn:employee_name\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    const std::pair<std::string, std::string> names[][2] = {
        {{"O'Brien-Walsh", "Mary Ann"}, {"OBrien-Walsh MaryAnn", ""}},
        {{"N\xFA\xF1" "ez-Paz Jr.", "Jos\xE9"}, {"N\xFA\xF1" "ez-PazJr Jos\xE9", ""}},  // Windows-1252 accents
        {{"St. John 3rd", "A.J."}, {"StJohnrd AJ", ""}},
    };
    for (const auto& n : names) {
        o.last = n[0].first;
        o.first = n[0].second;
        o.written.clear();
        engine.Detail();
        ASSERT_EQ(o.written.size(), 1u);
        EXPECT_EQ(o.written[0].first, n[1].first + std::string(27 - n[1].first.size(), ' '));
    }
}

TEST(StateWageEngine, CallsOutOfOrderAreErrors) {
    Layout layout = ParseLayout("XX", "length\t1\nrecord\tS\tdetail\n1\t1\tlit\tS\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    EXPECT_THROW(engine.CompanyTrailer(), WriterError);
    EXPECT_THROW(engine.Detail(), WriterError);
    EXPECT_TRUE(o.written.empty());
}

// New Mexico's workers' compensation: the employee's quarter-to-date amount, and the flat amount of
// the employee's tax table only when that amount is above 0; and its rate with the second rate.
TEST(StateWageEngine, NewMexicoAddsTheTaxTablesFlatAmountToAPositiveQuarterToDate) {
    struct Case {
        double qtd, flat;
        const char* amount;
    } cases[] = {{0, 2.3, "0.00"}, {2, 0, "2.00"}, {2, 2.3, "4.30"}};
    for (const Case& c : cases) {
        FakeOutside o;
        o.rate = 0.01;
        o.rates = {{"NMAST", 0.0003}};
        o.qtd = c.qtd;
        o.flat = c.flat;
        Engine engine(LayoutOf("NM"), o, o);
        engine.FileHeader();
        engine.CompanyHeader();
        engine.Detail();
        engine.CompanyTrailer();
        std::string all;
        for (auto& [text, end] : o.written) all += text + "\n";
        EXPECT_NE(all.find("<WorkersComp>" + std::string(c.amount) + "</WorkersComp>"), std::string::npos) << all;
        EXPECT_NE(all.find("<Total_WorkersComp>" + std::string(c.amount) + "</Total_WorkersComp>"), std::string::npos);
        EXPECT_NE(all.find("<Tax_Rate>1.03</Tax_Rate>"), std::string::npos) << "0.01 and 0.0003";
    }
    // A rate of 10% keeps its last decimal.
    FakeOutside o;
    o.rate = 0.1;
    Engine engine(LayoutOf("NM"), o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    engine.CompanyTrailer();
    ASSERT_EQ(o.written.size(), 4u);  // the document's start, the report's header, its employer section, its end
    EXPECT_NE(o.written[2].first.find("<Tax_Rate>10.00</Tax_Rate>"), std::string::npos) << o.written[2].first;
}

// A record of lines: each value written as its piece says (a number in its format, a text cut,
// filled or escaped), a line left out when its condition fails, the lines joined by line feeds and
// handed over in UTF-8; a warning built the same way; a number longer than its piece fails.
TEST(StateWageEngine, ARecordOfLinesWritesEachValueAsItsPieceSays) {
    Layout layout = ParseLayout("XX", "encoding\tutf-8\n"
                                      "warn\tdetail\tif detail.QSUIWages > 100\tHigh wages of {detail.lastname}: {detail.QSUIWages|%.2f}\n"
                                      "record\tD\tdetail\ttext\n"
                                      "line\t2\t<N a=\"1\">{detail.lastname|left 5|xml}|{detail.firstname|pad 4}|</N>\n"
                                      "line\t2\t<W>{detail.QSUIWages|%.2f|left 7}</W><R>{times(tax.Rate, 100)|%.2f}</R>\n"
                                      "line\t4\t<Big/>\tif detail.QSUIWages >= 1000\n"
                                      "line\t0\t<A>{rate(\"XXAST\")|%.5f}{either(detail.middleName, \"-\")}{concat(\"x\", \"y\")}</A>\n");
    FakeOutside o;
    o.rate = 0.0255;
    Engine engine(layout, o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    o.last = "O'Hara & <Co>";
    o.first = "J\xE9";
    o.wage = 12.5;
    engine.Detail();
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.written[0].first, "  <N a=\"1\">O&apos;Har|J\xC3\xA9  |</N>\n  <W>12.50</W><R>2.55</R>\n<A>0.00200-xy</A>");
    EXPECT_TRUE(o.warnings.empty());
    o.wage = 1234.5;
    engine.Detail();
    ASSERT_EQ(o.written.size(), 2u);
    EXPECT_NE(o.written[1].first.find("\n    <Big/>\n"), std::string::npos) << o.written[1].first;
    ASSERT_EQ(o.warnings.size(), 1u);
    EXPECT_EQ(o.warnings[0], "High wages of O'Hara & <Co>: 1234.50");
    o.wage = 123456.78;
    EXPECT_EQ(DetailFailure(engine), "Company CO1, employee E1 (O'Hara & <Co>, J\xE9): table line 5 of record D: the value 123456.78 "
                                     "does not fit in 7 characters.");
    EXPECT_EQ(o.written.size(), 2u);
}

TEST(StateWageEngine, ATextIsRightJustifiedInItsField) {
    Layout layout = ParseLayout("XX", "length\t8\nrecord\tE\tcompany-header\n1\t1\tlit\tE\n2\t4\trtext\taccount\n"
                                      "5\t8\trtext\t\"123456\"\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    ASSERT_EQ(o.written.size(), 1u);
    EXPECT_EQ(o.written[0].first, "E1231234") << "blanks on the left, else the first characters";
    Layout four = ParseLayout("XX", "length\t7\nrecord\tE\tcompany-header\n1\t1\tlit\tE\n2\t7\trtext\taccount\n");
    Engine again(four, o, o);
    again.FileHeader();
    again.CompanyHeader();
    EXPECT_EQ(o.written[1].first, "E  1234");
}


// Runs a state's table over one company of one employee; the records written, one text each.
std::vector<std::string> RunOne(const char* state, FakeOutside& o) {
    Engine engine(LayoutOf(state), o, o);
    engine.FileHeader();
    engine.CompanyHeader();
    engine.Detail();
    engine.CompanyTrailer();
    engine.FileTrailer();
    std::vector<std::string> texts;
    for (auto& [text, end] : o.written) texts.push_back(text);
    return texts;
}

TEST(StateWageEngine, KentuckyWritesItsAccountShapesAndRefusesOneThatWouldLoseADigit) {
    struct Case {
        const char* account;
        const char* at173;  // positions 173-181 of the employer record
    } cases[] = {
        {"123456", "00123456 "},        // six digits: zeros before, a blank after
        {"12-3456A", "00123456A"},      // six digits and a letter: its suffix
        {"12345678", "12345678 "},      // eight digits
        {"1234567890", "12345678 "},    // ten digits: the ninth is a digit, no suffix
        {"--", "         "},            // no letters or digits
    };
    for (const Case& c : cases) {
        FakeOutside o;
        o.account = c.account;
        std::vector<std::string> records = RunOne("KY", o);
        ASSERT_EQ(records.size(), 4u) << c.account;  // A, E, S, T
        EXPECT_EQ(records[1].substr(172, 9), c.at173) << c.account;
    }
    FakeOutside seven;
    seven.account = "123-4567";
    try {
        RunOne("KY", seven);
        ADD_FAILURE() << "a seven-digit account was written";
    } catch (const WriterError& e) {
        EXPECT_STREQ(e.what(), "Company CO1: the account number 123-4567 has seven letters and digits ending in a digit, which "
                               "the file's account field would drop; a Kentucky account is 6 digits, 6 digits and a letter, 8 "
                               "or 10 digits.");
    }
    EXPECT_EQ(seven.written.size(), 1u) << "the transmitter record alone";
    // 0.027 on 10,000.00 of taxable wages is 270.00 due, and the rate is its decimals.
    FakeOutside due;
    due.rate = 0.027;
    due.wage = 12000;
    due.numbers["QSUITaxableWages"] = 10000;
    std::vector<std::string> records = RunOne("KY", due);
    EXPECT_EQ(records[3].substr(68, 19), "0000000027000.02700");
    EXPECT_EQ(records[3].substr(40, 14), "00000000200000") << "excess wages";
}

TEST(StateWageEngine, MinnesotaCapsWeeksAtTheQuartersAndSplitsTheAccount) {
    struct Weeks {
        const char* item;  // the preparer's "MNSUI" weeks
        double worked;
        const char* shown;
    } weeks[] = {{"14", 16, "14"}, {"14 weeks", 16, "14"}, {"12", 16, "12"}, {"11", 16, "13"},
                 {"15", 16, "13"}, {"", 16, "13"},         {"A1", 16, "13"}, {"13", 9, "09"}};
    for (const Weeks& w : weeks) {
        FakeOutside o;
        o.prepItem = {"", w.item, ""};
        o.numbers["weeksWorked"] = w.worked;
        o.texts["ssn"] = "123-45-6789";
        std::vector<std::string> records = RunOne("MN", o);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].substr(129, 2), w.shown) << "\"" << w.item << "\", " << w.worked << " worked";
        EXPECT_TRUE(o.warnings.empty());
    }
    struct Account {
        const char* account;
        const char* base, *suffix;
    } accounts[] = {{"1234567-890", "01234567", "890"}, {"12345678901", "12345678", "901"}, {"1234567", "01234567", "000"},
                    {"123456", "00123456", "000"},       {"123456789", "12345678", "000"},   {"", "00000000", "000"}};
    for (const Account& a : accounts) {
        FakeOutside o;
        o.prepItem = {"", "13", ""};
        o.account = a.account;
        std::vector<std::string> records = RunOne("MN", o);
        EXPECT_EQ(records[0].substr(146, 8), a.base) << a.account;
        EXPECT_EQ(records[0].substr(162, 3), a.suffix) << a.account;
    }
    FakeOutside none;
    none.texts["ssn"] = "123-45-6789";
    RunOne("MN", none);
    EXPECT_EQ(none.warnings.size(), 2u) << "no MNSUI item: the two warnings, and 13 weeks";
}

TEST(StateWageEngine, NewJerseyWritesTheProceduresBaseWeeksInTwoCharacters) {
    struct Case {
        const char* row;  // the procedure's base weeks of the employee, none when null
        const char* weeks;
    } cases[] = {{"12.6", "13"}, {"5", "05"}, {"0", "00"}, {"100", "10"}, {"12.5", "13"}, {nullptr, "00"}};
    for (const Case& c : cases) {
        FakeOutside o;
        o.texts["ssn"] = "666-55-4444";
        o.numbers["includeInFile"] = 1;
        if (c.row) o.procedureRows["666554444"] = c.row;
        std::vector<std::string> records = RunOne("NJ", o);
        ASSERT_EQ(records.size(), 1u) << "the M record and the B records in one text";
        const std::string b = records[0].substr(records[0].find('\n') + 1);
        EXPECT_EQ(b.substr(0, 10), "B666554444");
        EXPECT_EQ(b.substr(52, 2), c.weeks) << (c.row ? c.row : "no row");
    }
}

}  // namespace

namespace {

// Texas's counts by county, Vermont's amounts with a point and its fields for some employees only,
// and Washington's question whether the company has another record, on their own.
TEST(StateWageEngine, ATallyNamesTheKeyCountedMostAndFieldsCanBeBlankOrCarryAPoint) {
    Layout layout = ParseLayout(
        "XX",
        "length\t12\n"
        "record\tS\tdetail\n1\t1\tlit\tS\n2\t8\tnum\tdetail.QSUIWages\tpoint\n9\t12\tnum\tdetail.QHours\tif detail.autopay = \"H\"\n"
        "tally\tcompany.keys\tdetail.county\nadd\tcompany.count\t1\n"
        "record\tT\tcompany-trailer\n1\t1\tlit\tT\n2\t4\tdigits\ttop(\"company.keys\")\n5\t7\tnum\tminus(company.count, "
        "topcount(\"company.keys\"))\n8\t8\tnum\thastax(\"XXAST\")\n9\t9\tnum\thastax(\"XXOTHER\")\n10\t12\ttext\t"
        "concat(left(trim(\"  Austin \"), 2), \"|\")\n");
    FakeOutside o;
    Engine engine(layout, o, o);
    engine.FileHeader();
    // Counties and how each employee is paid.
    auto company = [&](std::vector<std::pair<const char*, const char*>> staff) {
        o.written.clear();
        engine.CompanyHeader();
        for (auto [county, pay] : staff) {
            o.texts["county"] = county;
            o.texts["autopay"] = pay;
            o.numbers["QHours"] = 40;
            o.wage = 1234.5;
            engine.Detail();
        }
        engine.CompanyTrailer();
    };
    company({{"7", "H"}, {"", "H"}, {"12", "S"}, {"12", "S"}, {"7", "H"}});
    ASSERT_EQ(o.written.size(), 6u);
    EXPECT_EQ(o.written[0].first, "S1234.500040");
    EXPECT_EQ(o.written[2].first, "S1234.50    ") << "hours for an hourly employee only";
    // 7 and 12 are counted twice each, 7 first; the empty key is never the main one.
    EXPECT_EQ(o.written[5].first, "T00700310Au|");
    company({{"", "S"}});
    ASSERT_EQ(o.written.size(), 2u);
    EXPECT_EQ(o.written[1].first, "T00000110Au|") << "the company's counts start again";
    // A negative amount with a point is zeros with the point, and a warning.
    o.warnings.clear();
    engine.CompanyHeader();
    o.wage = -3;
    engine.Detail();
    EXPECT_EQ(o.written.back().first.substr(0, 8), "S0000.00");
    EXPECT_EQ(o.warnings.size(), 1u);

    const std::string head = "length\t8\nrecord\tS\tdetail\n1\t1\tlit\tS\n";
    for (const char* broken : {"2\t8\tnum\tdetail.QSUIWages\tpoint\tx100\n", "2\t4\tnum\tdetail.QSUIWages\tpoint\n5\t8\tblank\n",
                               "2\t8\ttext\ttop(\"company.none\")\n", "2\t8\tnum\tdetail.QSUIWages\ntally\tcompany.keys\tdetail.QSUIWages\n",
                               "2\t8\tblank\tif detail.QSUIWages\n", "2\t8\ttext\tleft(detail.city, 0)\n",
                               "2\t8\tnum\thastax(detail.city)\n",
                               "2\t8\tnum\tcompany.keys\nadd\tcompany.keys\t1\ntally\tcompany.keys\tdetail.city\n"})
        EXPECT_THROW(ParseLayout("XX", head + broken), LayoutError) << broken;
}

}  // namespace
