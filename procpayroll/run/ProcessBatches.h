// The batch calculation of a payroll, fanned out over jobs, and its pre-calculation twin.
//
// CProcessBatches ("VoskProcPayroll.ProcessBatches") runs once per payroll: it waits for the
// database lock "PaycheckCalc-SyncDown" (a synchronisation of the database holds it alone;
// calculations share it), marks the calendar entry as holding it (calcLock 1), selects the
// employees with pay entries in the entry's submitted, transmitted or closed batches and queues
// one "ProcessBatch" job per hundred of them, each with the parent's properties and the keys
// Emp0, Emp1, ... The hold outlives the step: the post-calculation step ends it.
//
// CProcessBatch ("VoskProcPayroll.ProcessBatch") calculates and commits the ready pay entries of
// the employees Emp0, Emp1, ... (up to the first empty key) one after the other. On a database
// file twenty employees are calculated, then their checks committed in one write, each check in a
// savepoint of its own; on a server each check is its own transaction. A failing employee is
// logged with the cause ("Error calculating ID", "Employee ID was not paid: ..."), the next one is
// calculated, and the job fails at the end: in a chain it lets the payroll's hold go (see
// ProcessBatches.cpp, "a payroll stopped and resumed").
//
// CProcessPrecalcBatches ("VoskProcPayroll.ProcessPrecalcBatches") selects the employees with pay
// entries in open, closed, approved or submitted batches that have no pre-calculated paycheck yet
// and queues one "Precalc" job per hundred of them, marked BatchMode.
//
// CProcessBatches::EditProperties is the payroll properties dialog without a screen
// (ProcessBatchesProperties below).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

namespace vosk::procpayroll {

// The number of employees of one child job.
inline constexpr int kEmployeesPerJob = 100;

// One employee a selection found: the identifier and the display text.
struct SelectedEmployee {
    CString id, name;
};

// The employees of `company` that `filter` (a condition on EInfo) selects, in `order`: an
// employee object made by ProgID "VoskEmployee.Employee" under the company lists its siblings.
// Rows without an identifier are passed over. Raises _com_error when the object cannot be made
// or the list cannot be read.
std::vector<SelectedEmployee> SelectEmployees(IDispatch* company, const CString& filter, const CString& order);

// The employees of a selection (SelectEmployees), each loaded in its turn: a step over a whole
// company holds one employee's records at a time, however large the company, where a loaded
// collection would hold them all. The list's loads are told to the employee's class for as long
// as the object lives (vosk::employee::LoadsToCome), so they are read in blocks all the same,
// whatever the order (`dsn` is the step's data source, ProcessorFrame::Dsn). Raises _com_error as
// SelectEmployees does.
class EmployeesInTurn {
public:
    EmployeesInTurn(IDispatch* company, const CString& dsn, const CString& filter, const CString& order);
    ~EmployeesInTurn();
    EmployeesInTurn(const EmployeesInTurn&) = delete;
    EmployeesInTurn& operator=(const EmployeesInTurn&) = delete;

    const std::vector<SelectedEmployee>& list() const { return list_; }
    std::size_t size() const { return list_.size(); }
    // The employee at `i` of the list, loaded now ("GetEntity" of the company); raises _com_error.
    IDispatchPtr Load(std::size_t i) const;

private:
    IDispatch* company_;
    std::vector<SelectedEmployee> list_;
    struct Told;
    std::unique_ptr<Told> told_;
};

// The selection filters of the batch calculation and of the pre-calculation fan-out; quotes in
// the identifier are doubled.
CString BatchSelectionFilter(const CString& calendarId);
CString PrecalcBatchSelectionFilter(const CString& calendarId);

// The property blocks of the child jobs: each holds every key of `parent` (its own Emp keys
// left out) and Emp0.. for up to kEmployeesPerJob identifiers in order; with `batchMode` also
// BatchMode=1. No employees, no blocks.
std::vector<CString> ChildBlocks(const char* parent, const std::vector<CString>& ids, bool batchMode);

// How long the steps wait between two tries of a named lock: the installation's numeric setting
// "LockRetrySeconds", 60 when it is not set.
int LockRetrySeconds(IDispatch* system);

// The payroll properties a user edits for the calculation and the steps after it. `Load` reads a
// packed text and the company's earning codes and printers, `Apply` sets the values given as
// key=value texts, `Pack` answers the packed text and `FlagWord` the company's flag word.
class ProcessBatchesProperties {
public:
    // Bits of the company's flag word.
    static constexpr LONG kSuppressTaxMissing = 1;
    static constexpr LONG kSuppressWorkersComp = 2;
    static constexpr LONG kRegularRateOfPay = 4;

    // The flag word of the three flags.
    static LONG FlagWord(bool suppressTaxMissing, bool suppressWorkersComp, bool regularRateOfPay);
    // Reads a stored word: an older word that holds exactly 3 stood for Regular Rate of Pay
    // (which set the low two bits as well); any other word is read bit by bit.
    static void ReadFlagWord(LONG word, bool* suppressTaxMissing, bool* suppressWorkersComp, bool* regularRateOfPay);

    // The text of the codes in `marked` joined as the lists store them: each code followed by ",".
    static CString JoinCodes(const std::vector<CString>& marked);
    // Whether `code` followed by "," is one of the entries of a stored list (at its start or right
    // after a comma; a longer code that ends with it does not count).
    static bool ListHolds(const CString& list, const CString& code);

    // The dialog's choices: the overtime premium codes (empty first), the overtime codes of both
    // lists and the printers, read from the company (null: empty lists) and the system.
    void Load(const char* packed, IDispatch* system, IDispatch* company);
    // Sets "key=value". Answers an empty text, or why the value is refused (an unknown key, a
    // code or printer not offered, a flag that is not 0 or 1).
    CString Apply(const CString& assignment);
    // The block with the dialog's keys written as the dialog writes them; the caller's other keys
    // are kept.
    CString Pack() const;
    LONG FlagWord() const;

    const std::vector<CString>& PremiumCodes() const { return premiumCodes_; }
    const std::vector<CString>& OvertimeCodes() const { return overtimeCodes_; }
    const std::vector<CString>& Printers() const { return printers_; }

private:
    CPropertiesBlock block_;
    CString sortOrder_, premiumCode_, printer_;
    bool suppressWorkersComp_ = false, suppressTaxMissing_ = false, rrop_ = false;
    std::vector<CString> premiumCodes_, overtimeCodes_, printers_;
    std::vector<bool> overtimes_, doubleTimes_;
};

// The work of CProcessBatches::EditProperties (below).
HRESULT EditPayrollProperties(IUnknown* pSystem, BSTR co, BSTR* pProperties, VARIANT_BOOL* bResult);

}  // namespace vosk::procpayroll

class CProcessBatches : public CProcessor<CProcessBatches, &CLSID_ProcessBatches, IDR_ProcessBatches> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.ProcessBatches";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // The properties dialog without a screen: pProperties holds the packed block on the way in
    // and, on the way out, the edited block. The values to set are the keys of the block passed
    // in under "Edit.": "Edit.EnableRROP=1" sets EnableRROP. bResult is 1 when the block was
    // accepted (and the company's flag word stored), 0 when a value was refused (nothing changes;
    // the reasons are in the returned error information).
    HRESULT EditProperties(IUnknown* pSystem, BSTR co, VARIANT_BOOL, BSTR* pProperties,
                           VARIANT_BOOL* bResult) override {
        return vosk::procpayroll::EditPayrollProperties(pSystem, co, pProperties, bResult);
    }
};

class CProcessBatch : public CProcessor<CProcessBatch, &CLSID_ProcessBatch, IDR_ProcessBatch> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.ProcessBatch";
    void Run(vosk::procpayroll::ProcessorFrame& frame);
};

class CProcessPrecalcBatches
    : public CProcessor<CProcessPrecalcBatches, &CLSID_ProcessPrecalcBatches, IDR_ProcessPrecalcBatches> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.ProcessPrecalcBatches";
    void Run(vosk::procpayroll::ProcessorFrame& frame);
};
