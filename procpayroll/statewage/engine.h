// The engine that runs a state's layout table (layout.h) for one file: the writer frame calls it
// once per writer call, in the driver's order, and it builds the records, keeps the counts and
// sums, holds the records a table buffers to the company's end and hands the records over.
//
// What it reads of the outside objects comes through Outside, what it writes goes to Sink; both
// are the frame's (Frame.cpp), so the engine itself knows no COM and is tested alone. Values of
// the company, its tax record and the preparer are read once per company (the preparer's once per
// file); the employee's at each use.
//
// Failures: a number too wide for its field fails the call with WriterError naming the company,
// the employee, the record, the positions and the value (the file is not written); a negative one
// is written as zeros with a warning naming the same. A company trailer or an employee before any
// company header is a WriterError too. Errors of the outside objects pass through unchanged.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "procpayroll/statewage/functions.h"
#include "procpayroll/statewage/layout.h"

namespace vosk::statewage {

class WriterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One item of a list an `each` record is written for (a tax liability: its date and amount).
struct ListItem {
    double date = 0, amount = 0;
};

class Outside {
public:
    virtual ~Outside() = default;
    // A member of the company, its tax record, the preparer (members.inc) or the employee's wage
    // record (by DetailMember's index): a text, or a number (flags and dates as numbers).
    virtual void Text(Scope scope, int index, std::string& out) = 0;
    virtual double Number(Scope scope, int index) = 0;
    // Looks the preparer's item of `code` up; false when the preparer has none.
    virtual bool FindPrepItem(const std::string& code) = 0;
    // StateValue1-3 of the item found last (empty when none was found).
    virtual std::string PrepItemValue(int n) = 0;
    virtual DATE PeriodEnd() = 0;
    virtual const std::string& TaxCode() = 0;
    virtual const std::string& State() = 0;
    // Whether the company's tax record was found under the table's fallback key.
    virtual bool FoundByFallback() = 0;
    // The rate in force on the period end of the company's tax record under `key`; 0 when the
    // company has none or reading it fails.
    virtual double OtherRate(const std::string& key) = 0;
    // Whether the company has a tax record under `key` in force on the period end (false when
    // looking it up fails).
    virtual bool HasTax(const std::string& key) = 0;
    // The sum of the amounts of the company's tax liabilities from the first day of the period's
    // quarter to the period end, of that tax code and transaction type ("D" deposits).
    virtual double Liabilities(const std::string& taxCode, const std::string& type) = 0;
    // Those liabilities one by one, in the order the system answers them.
    virtual const std::vector<ListItem>& LiabilityItems(const std::string& taxCode, const std::string& type) = 0;
    // A text member (members.inc's Tax index) of the company's tax record under `key` in force on
    // the period end; empty when the company has none or reading it fails.
    virtual std::string OtherTaxText(const std::string& key, int index) = 0;
    // Column 1 of the row whose column 0's digits are `key`, of the rows the database procedure
    // answers for the company and the quarter ({call PROC('first day', 'period end', 'company')});
    // empty when no row has that key. A procedure that cannot be run is a warning naming the
    // company and the error, and answers no row.
    virtual std::string ProcedureValue(const std::string& procedure, const std::string& key) = 0;
    // The path of the system's folder of that role, ending with a folder separator.
    virtual std::string FolderPath(const std::string& role) = 0;
    // The current employee's (found by the wage record's SSN) quarter-to-date amount of the detail
    // type and code, and the flat amount of the table of its tax `code` on the period end, to the
    // cent; 0 when the employee, the amount, the tax or its table cannot be had.
    virtual double EmployeeQtd(const std::string& type, const std::string& code) = 0;
    virtual double EmployeeTaxFlat(const std::string& code) = 0;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const std::string& record, bool endLine) = 0;
    // A line of the driver's master transmittal (nothing when the driver has none open).
    virtual void Master(const std::string& line) = 0;
    virtual void Warning(const CString& text) = 0;
};

class Engine : private Context {
public:
    Engine(const Layout& layout, Outside& outside, Sink& sink);
    // A company's own file still being written (its trailer never came) is removed.
    ~Engine() override;

    void FileHeader();
    // After the frame found the company's tax record: resets the company's sums, gathers the
    // standard company values and the account number, writes the company header records.
    void CompanyHeader();
    void Detail();
    void CompanyTrailer();
    void FileTrailer();

    // The state account number of the company being written.
    const std::string& Account() const { return account_; }

private:
    std::string Text(std::string_view source) override;
    double Number(std::string_view source) override;
    void Warning(const CString& text) override { sink_.Warning(text); }

    void RunPhase(Phase phase);
    void WriteOne(const Record& record, Phase phase);
    void FindPrepItem();
    void RunWarnings(Phase phase);
    bool Holds(const Node& condition, Phase phase);
    void Build(const Record& record, Phase phase, std::string& out);
    void BuildLine(const Line& line, const char* what, Phase phase, std::string& out);
    void EvalText(const Node& node, Phase phase, std::string& out);
    double EvalNumber(const Node& node, Phase phase);
    const Value& Cached(Scope scope, int index, Type type);
    void Hand(const std::string& text, bool endLine, bool toFile);
    void FlushHeld(const std::string* lead, bool noEnd, bool toFile);
    CString Where(const CString& what, Phase phase);
    const Node& Parsed(std::string_view source);
    void OpenOwnFile();
    void FinishOwnFile();
    void DiscardOwnFile();

    const Layout& layout_;
    Outside& outside_;
    Sink& sink_;
    std::vector<double> sums_;
    // Each tally's keys with their counts, in the order the keys were first counted.
    std::vector<std::vector<std::pair<std::string, double>>> tallies_;
    const std::pair<std::string, double>* Top(int tally) const;
    void ResetScope(const std::string* scope);
    std::vector<std::optional<Value>> company_, tax_, prep_;
    std::string account_;
    std::vector<std::string> held_;
    bool inCompany_ = false;
    Phase phase_ = Phase::FileHeader;
    std::string scratch_, ssn_;
    bool ssnWarned_ = false;  // the employee being written was named for an unusable SSN
    const ListItem* item_ = nullptr;  // the item an `each` record is being written for
    std::string ownFile_, ownPart_;  // the company's own file and the name it is written under
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> own_{nullptr, &std::fclose};
    struct ParsedSource;
    std::vector<std::unique_ptr<ParsedSource>> parsed_;
};

// Parses one value the way a table's fields are read (for named functions and tests).
Node ParseSource(const Layout& layout, std::string_view text);

}  // namespace vosk::statewage
