// The work of the EFT debit step (EFTDebit.h): one released batch of tax payments paid by
// electronic debit becomes the upload files of their payment methods, one file per method.
//
// Which file a payment goes to:
//   - a method whose definition has the format "CSV": CSV_<method>_<batch digits>.csv, the
//     method's header line when the file is made, the payments' own lines, the trailer at close;
//   - a method whose name begins with "EFT Debit" (exact case): EFT_DEBIT[_<rest of the name>]_
//     <batch digits>.txt;
//   - the method "govOne (Debit)": govOne<batch digits>.txt.
// A line of the two last kinds is the payment's prepared line as it stands (raw: the methods
// "EFT Debit PA" and "EFT Debit MN", and every method whose rest of the name is a tax code), that
// line filled to 312 characters (portal: a name with "govOne"), or the generic state line of 167
// characters: filer identifier, PIN, run date, file and record sequence numbers, then the
// payment's line. The record sequence number is one counter for the run, whatever file its line
// goes to. Every line ends with CR LF.
//
// What a payment's line may carry: line breaks inside it are taken out and the accented letters
// of Windows-1252 written as their plain letters (each with a warning naming the payment); a
// line with any other byte beyond printable ASCII leaves the batch like an unusable one; a line
// longer than its fixed-width layout is cut to it, with a warning.
//
// The files are written beside their final names (".<name>.partial") and only Publish puts them
// in place, so a run that fails leaves no file of its own under a final name (a file of an
// earlier run that it replaced is given back). A payment that cannot go to a
// file (no line, no method, a method that names no file kind) leaves the batch: its printDate is
// cleared and a warning names it. A file that cannot be opened ends the run (an error naming the
// file): its payments stay in the batch for the next run.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/types.h"

namespace vosk::procpayroll::taxmoney {

// One payment of the batch (a tax payment check of the company's miscellaneous check history).
struct EftPayment {
    std::string co, taxType, method, fileRecord, trans;
    double amount = 0;
    DATE dueDate = 0, printDate = 0;
    std::string bankAccount;
    // What the ledger entry carries beside the payment's own values: the payroll (calendar
    // entry), the check date, the check number and the payee's name.
    std::string ledgerTextA;
    DATE ledgerDate = 0;
    long ledgerNumber = 0;
    std::string ledgerTextB;
};

// A payment method's definition: "CSV" marks a comma-separated method; the header is written
// when its file is made, the trailer when it is closed (each only when not empty).
struct EftMethod {
    std::string format, header, trailer;
};

// The service-bureau ledger's tax-payment entry of one payment.
struct EftLedgerEntry {
    std::string trans, co, textA;
    DATE ledgerDate = 0;
    double amount = 0;
    std::string taxType;
    DATE printDate = 0;
    std::string bankAccount;
    long ledgerNumber = 0;
    std::string textB;
    long flag = 0;
    std::string description;
};

// What the step reads and writes outside its files. Operations the step's rules guard (the
// ledger's) throw std::exception when they fail; any other failure ends the run.
class EftWorld {
public:
    virtual ~EftWorld() = default;
    virtual std::vector<EftPayment> Payments(const std::string& batch) = 0;
    virtual std::optional<EftMethod> Method(const std::string& name) = 0;
    virtual bool IsTaxCode(const std::string& key) = 0;
    // The company's federal employer identification number; throws when there is no company.
    virtual std::string CompanyEin(const std::string& co) = 0;
    // The posting flag of the company's bank account; none when the company has no such account.
    virtual std::optional<long> BankAccountPosting(const std::string& co, const std::string& account) = 0;
    virtual void PostTaxPayment(const EftLedgerEntry& entry) = 0;
    // Takes the payment out of its batch (printDate cleared).
    virtual void ResetPrintDate(const EftPayment& payment) = 0;
};

class EftLog {
public:
    virtual ~EftLog() = default;
    virtual void Info(const std::string& text) = 0;
    virtual void Warning(const std::string& text) = 0;
    virtual void Error(const std::string& text) = 0;
};

// How a line of a state file is made. The layouts are data: a fixed width the line is filled
// to with blanks on the right (0: the line as it stands) and whether the generic prefix goes in
// front of the payment's line.
struct EftLineLayout {
    const char* name;
    int width;
    bool genericPrefix;
};
extern const EftLineLayout kEftRawLayout, kEftPortalLayout, kEftGenericLayout;

// The fields of the generic prefix, in order: each filled with zeros on the left to its width.
// A job value longer than its field (filer identifier, PIN, file sequence number) ends the run
// before any file is written; so do more lines than the record sequence number can count.
struct EftPrefixField {
    const char* name;
    int width;
};
extern const EftPrefixField kEftGenericPrefix[5];

struct EftJobValues {
    std::string batch, batchFilerId, masterInquiryPin;
    long fileSequenceNumber = 1;  // 0 or missing counts as 1
};

class EftDebitRun {
public:
    EftDebitRun(EftWorld& world, EftLog& log, EftJobValues job, std::string folder, DATE runDate);
    ~EftDebitRun();

    // Writes every payment of the batch into its staged file, lists it, posts it, closes the
    // files with their trailers. False when the run failed (reported already): nothing is put in
    // place then, and the caller rolls its database writes back.
    bool Write();
    // Puts every staged file in place under its final name. False (an error naming the file)
    // when one cannot be; the files put in place already are taken away again. A file of an
    // earlier run that one replaces is kept aside until Committed or Unpublish.
    bool Publish();
    // Takes the published files away again, giving back the earlier run's files they replaced
    // (the run's database writes could not be committed).
    void Unpublish();
    // The run's database writes are committed: the earlier run's files are let go.
    void Committed();

    // The listing's header: the column names at fixed positions.
    static std::string ListingHeader();
    // The output file's name in `folder` for a method, or empty when the method names no file
    // kind.
    static std::string FileName(const std::string& folder, const std::string& method, const EftMethod* definition,
                                const std::string& batchDigits);
    // Which state layout a method's lines take.
    static const EftLineLayout& LayoutOf(const std::string& method, bool stateKeyIsTaxCode);
    // The method name from its tenth character on, blanks trimmed.
    static std::string StateKey(const std::string& method);

    double GrandTotal() const { return grandTotal_; }
    std::vector<std::string> PublishedFiles() const;

private:
    struct OutputFile;
    OutputFile* Open(const EftPayment& p, const std::optional<EftMethod>& def, bool* failed);
    bool WriteLine(OutputFile& file, const std::string& line);
    std::string StateLine(const EftPayment& p, const EftLineLayout& layout);
    // Why the job's values cannot fill the generic prefix; empty when they can.
    std::string PrefixProblem() const;
    void Post(const EftPayment& p, const OutputFile& file);
    void Unusable(const EftPayment& p);
    void CloseAll();
    void SyncFolder();

    EftWorld& world_;
    EftLog& log_;
    EftJobValues job_;
    std::string folder_, batchDigits_;
    DATE runDate_;
    long recordSequence_ = 1;
    double grandTotal_ = 0;
    std::map<std::string, std::unique_ptr<OutputFile>> files_;
    std::vector<std::string> order_;  // the methods in the order their files were made
};

}  // namespace vosk::procpayroll::taxmoney
