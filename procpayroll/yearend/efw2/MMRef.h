// CMMRef ("VoskProcPayroll.MMRef"): the W-2 wage file of the selected companies for the Social
// Security Administration (EFW2), written as W2REPORT.<n> files at the job's location.
//
// Job properties: MMRefFileLocation (a prefix of the file names; empty is the runtime home's
// output folder), MMRefMaxSize (the size limit of a file), MMRefState (the state whose variants
// the records take; empty for the federal file), MMRefSubmittalType (0 original, 1 resubmission),
// MMRefSkipMQGE, MMRefYearEnd (its year is the tax year), MMRefPreparer (the preparer's code) and
// MMRefCompanies (codes each between "|").
//
// The run writes RA once, then per selected company its employer block (RE, each written
// employee's RW and RO, RT, and RU when the block has optional records) and, when the block met
// Medicare-qualified government employees, a second block of them alone; then RF. Any failure (a value that does not fit its field, a file
// that cannot be written, a failing component call) is an error naming what failed, the run ends
// with Goodbye(-1) and the files it began are removed: a wage file is whole or absent. Once the
// wage files are in place the Form 6559 report is written beside them and its print queued
// (TransmittalReport.cpp); a report that fails is an error that leaves the wage files as they are.
//
// The employer block. RE's third party sick pay indicator is set from the company's
// `w2Include3PSP` and an employee (not a 1099 payee) with a tax line in `EYtd` that year whose
// year-end code is a sick pay code (FITW3P, SS3P, MED3P and their 943 forms); a failed read of it
// fails the run. The "PA"/"AL" account is the company tax record of the state with `stateTax` 1:
// its `accountNumber`, else its `taxId`. A field the publication requires that the preparer
// (`userId`, RA 12-19; `vendorCode`, RA 20-23, which the software code 99 asks for; `name`,
// `address`, `city`, `state`, `zip`, `contactName`, `phone`, `email`) or the company (`name`,
// `address1`, `city`, `state`, `zip`) leaves empty is a warning naming the record, the field and the
// place it leaves blank; the file is still written. A selected company with nobody to report is
// an error (an employer block without a wage record is refused by the agency), and so are a
// missing preparer and no selected company.
//
// The employee pass: the company's employees in SSN order (`EnumerateSiblings` under the company;
// a row without a key is passed over, a failing list is an error, not an empty block), each read
// alone (`GetEntity`) and let go at the end of its turn, so memory stays flat. An employee whose
// `taxForm` is "W2" or empty is taken ("1099...", "W2C" and the like are passed over). The lines of
// `YTD(MMRefYearEnd)`: taxes by their year-end code (`W2CodeLookups::YearEndCode`), earnings and
// deductions by the W-2 box the W-2 calculation gives them (W2BoxRules.h): box 7 tips (out of the
// social security wages), box 8 allocated tips (type "MemoTipAlloc"), box 10, every box 12 code
// to its RW or RO field; the retirement plan indicator is ticked as the W-2's box 13 is; box 12 A
// and B are worked out as the W-2's closing does (`CalcW2UncollectedTipTax`, with the year's "SS"
// and "MED" rates; a year without its table stops the run, naming it) and their sum goes to the
// RO. Warnings: an employee with a negative amount (federal file; he is not written), an SSN that
// is not nine digits (written as zeros), and in the federal file an employee with a tax line whose
// year-end code ends in "PR", who is left out and named once: the Puerto Rico file reports him.
//
// The file's variants. A state file's employee state income tax is the company tax of the line's
// code with `stateTax` 1 whose year-end code begins with the file's state (not "MODSC"); several
// such lines add up. A "PR" file writes the employees with a tax line whose year-end code ends in
// "PR", the W-2PR boxes from the code groups "W2PR_box6" ... "W2PR_box23", the civil status from
// the employee's "PR" tax set-up (none blank) and the texts of the company's FITWPR tax's `other1`
// to `other3`. A "NJ" file takes the private disability plan number from the digits of the
// "NJSDI-E" tax's `taxId` when its `companyRate` is 0 and its properties hold "privatePlan=1"; a
// plan without a number is warned of once a run.
//
// State records (RS, Efw2State.h) follow each written employee's RW and RO. The year's lines give
// the unemployment wages (`hours` and `Taxable` of the codes ending in "SUI"), the Indiana county
// tax ("IN-"), the state amounts (a line of zero amount and taxable is none) and the variants' own:
// "NJ" contributions (NJHI-E, NJSUI-E, NJWD-E; NJSDI-E), "KY" deductions by type (KREDA, KJDA,
// KIRA, KIDA), "MA" deductions of the company group "Z_MAW2MAG", "MD" county taxes ("MD-") and the
// exemptions of the employee's tax set-ups whose year-end code begins "FITW" (over 99 is an error).
// The block's state account number comes from the first state tax record. The locality files:
// "OH" one RS per school district (none gives one record of type "F"), "OHCCA", "OHRITA", "OHJOH"
// one per city tax whose `STaxCodeDetail.agency` at the year's end is the agency (its `localCode`
// gives the municipality; a CCA code not of four characters is "C887"), "IN" one per county tax
// (at least one), "MO-KAN1" one per line of that code. An Ohio code the system does not know, or
// without a detail in force at the year's end, is an error naming the code and the employee.
#pragma once

#include <string>
#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"
#include "procpayroll/yearend/efw2/Efw2Employee.h"
#include "procpayroll/yearend/efw2/Efw2File.h"
#include "procpayroll/yearend/efw2/Efw2Records.h"
#include "procpayroll/yearend/efw2/Efw2State.h"

namespace vosk::efw2 {

// One employer block as the transmittal report prints it.
struct TransmittalEmployerRow {
    std::string name;  // upper case, first 30 characters
    std::string ein;   // as the company holds it
    bool mqge = false;
    long rwCount = 0;
    // Social security wages, social security tips, wages, federal income tax, social security tax,
    // Medicare wages, Medicare tax.
    double totals[7] = {};
    struct StateSlot {
        std::string code;
        double wages = 0, tax = 0;
    } states[5];
};

}  // namespace vosk::efw2

class CMMRef : public CProcessor<CMMRef, &CLSID_MMRef, IDR_MMRef, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.MMRef";

    void Run(vosk::procpayroll::ProcessorFrame& frame);

private:
    void WriteWageFile(IDispatch* company);
    void WriteEmployerBlock(IDispatch* company, bool mqgeBlock, bool& mqgeFound);
    void WriteEmployees(IDispatch* company, bool mqgeBlock, bool& mqgeFound);
    void WriteTotalRecords(IDispatch* company, bool mqgeBlock);
    std::string NewJerseyPlanNumber(IDispatch* company);
    bool CompanyHasThirdPartySickPay(IDispatch* company);
    // The Form 6559 report of the closed wage file, beside it at `location` (TransmittalReport.cpp);
    // answers the line that names its files.
    std::string PrintTransmittalReport(const std::string& location);

    vosk::procpayroll::ProcessorFrame* frame_ = nullptr;
    std::unique_ptr<vosk::efw2::WageFileWriter> writer_;
    vosk::efw2::TransmitterInfo transmitter_;
    std::string state_;
    long submittalType_ = 0;
    bool skipMqge_ = false;
    int taxYear_ = 0;
    DATE yearEnd_ = 0;
    bool submitterWritten_ = false;
    // The warning of a New Jersey private disability plan without its number is given once a run.
    bool njPlanWarned_ = false;
    // The block's state account number and what else its state records take of the company.
    vosk::efw2::StateRecordContext stateContext_;
    vosk::efw2::EmployerWageTotals block_;
    std::vector<vosk::efw2::BlockStateEntry> blockStates_;
    vosk::efw2::FileWageTotals file_;
    std::vector<vosk::efw2::TransmittalEmployerRow> transmittal_;
};
