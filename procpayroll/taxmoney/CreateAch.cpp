#include "procpayroll/taxmoney/CreateAch.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include <unistd.h>

#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/codepage.h"
#include "platform/sql/dates.h"
#include "platform/sql/sql.h"
#include "platform/mfc/oledatetime.h"
#include "platform/registry/home.h"
#include "procpayroll/taxmoney/AchBankSetup.h"
#include "procpayroll/taxmoney/AchFileStep.h"
#include "procpayroll/taxmoney/AchModifiers.h"
#include "procpayroll/taxmoney/StepSupport.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::taxmoney;

namespace {

using Rows = RowReader;

// The CTX chain over the tables: transfers, check history, the bureau's and the companies' bank
// accounts.
class SqlAchLookups : public vosk::ach::AchLookups {
public:
    explicit SqlAchLookups(CKVTDatabase* db) : db_(db) {}
    std::optional<std::string> TransferSourceGuid(const std::string& guid) override {
        Rows r(db_, "SELECT sourceGuid FROM CAchTransfers WHERE guidfield = " + Quoted(guid));
        if (!r.Next() || r.Text(0).empty()) return std::nullopt;
        return r.Text(0);
    }
    std::optional<vosk::ach::CheckHistory> CheckHistoryByTrans(const std::string& guid) override {
        Rows r(db_, "SELECT co, bankAccount, remittanceSegments FROM CMiscCheckHist WHERE Trans = " + Quoted(guid));
        if (!r.Next()) return std::nullopt;
        return vosk::ach::CheckHistory{r.Text(0), r.Text(1), r.Text(2)};
    }
    std::optional<std::string> SystemBankAccountGuid(const std::string& accountId) override {
        Rows r(db_, "SELECT guidfield FROM SBankAccount WHERE accountId = " + Quoted(accountId));
        if (!r.Next()) return std::nullopt;
        return r.Text(0);
    }
    std::optional<std::string> CompanyBankAccountGuid(const std::string& accountId, const std::string& co) override {
        Rows r(db_, "SELECT guidfield FROM CBankAccount WHERE accountId = " + Quoted(accountId) +
                        " AND co = " + Quoted(co));
        if (!r.Next()) return std::nullopt;
        return r.Text(0);
    }
    std::optional<vosk::ach::BankAccountDetail> BankAccountDetailByGuid(const std::string& guid) override {
        Rows r(db_, "SELECT transit, account FROM SBankAccount WHERE guidfield = " + Quoted(guid) +
                        " UNION ALL SELECT transit, account FROM CBankAccount WHERE guidfield = " + Quoted(guid));
        if (!r.Next()) return std::nullopt;
        return vosk::ach::BankAccountDetail{r.Text(0), r.Text(1)};
    }

private:
    CKVTDatabase* db_;
};

// One row of a query read straight from the SQL layer, each value as the step's recordsets give
// it: a text in the step's code page (Windows-1252; NULL is empty), a number as its text reads
// (a decimal column's value at the column's places, as the recordset writes it), a date as the
// recordset's date of it (to the second; a text column's date as its text parses).
struct BatchField {
    // Each column's places when it is a decimal or money column, else -1.
    using Scales = std::vector<int>;
    static Scales ScalesOf(const std::vector<vosk::sql::Column>& columns) {
        Scales out;
        for (const auto& c : columns) {
            std::string type = c.type;
            for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const bool text = type.find("char") != std::string::npos || type.find("text") != std::string::npos ||
                              type.find("uniqueidentifier") != std::string::npos;
            const bool decimal = !text && type.find("date") == std::string::npos && type.find("int") == std::string::npos &&
                                 (type.find("dec") != std::string::npos || type.find("numeric") != std::string::npos ||
                                  type.find("money") != std::string::npos);
            if (!decimal)
                out.push_back(-1);
            else if (type.find("money") != std::string::npos)
                out.push_back(4);
            else
                out.push_back(type.find(',') == std::string::npos ? 0 : std::atoi(type.c_str() + type.find(',') + 1));
        }
        return out;
    }

    const std::vector<vosk::sql::Value>& row;
    const Scales& scales;

    void Text(int i, std::string& out) const {
        using Kind = vosk::sql::Value::Kind;
        const vosk::sql::Value& v = row[static_cast<std::size_t>(i)];
        if (v.kind() == Kind::Text || v.kind() == Kind::Date) {
            const std::string& text = v.TextRef();
            if (vosk::IsAscii(text))
                out.assign(text);
            else
                out = vosk::Utf8ToAnsi(text);
            return;
        }
        if (v.kind() == Kind::Double && scales[static_cast<std::size_t>(i)] >= 0) {
            char buf[400];
            out.assign(buf, Fixed(v.AsDouble(), scales[static_cast<std::size_t>(i)], buf, sizeof buf));
            return;
        }
        if (v.kind() == Kind::Integer) {
            char buf[24];
            out.assign(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v.AsInteger()).ptr - buf));
            return;
        }
        out = vosk::Utf8ToAnsi(v.AsText());
    }
    double Number(int i) const {
        using Kind = vosk::sql::Value::Kind;
        const vosk::sql::Value& v = row[static_cast<std::size_t>(i)];
        if (v.kind() == Kind::Null) return 0;
        if (v.kind() == Kind::Integer) return static_cast<double>(v.AsInteger());
        if (v.kind() == Kind::Double && scales[static_cast<std::size_t>(i)] < 0) return v.AsDouble();
        std::string text;
        Text(i, text);
        return std::atof(text.c_str());
    }
    long Long(int i) const {
        const vosk::sql::Value& v = row[static_cast<std::size_t>(i)];
        if (v.kind() == vosk::sql::Value::Kind::Integer) return static_cast<long>(v.AsInteger());
        if (v.IsNull()) return 0;
        std::string text;
        Text(i, text);
        return std::atol(text.c_str());
    }
    DATE Date(int i) const {
        using Kind = vosk::sql::Value::Kind;
        const vosk::sql::Value& v = row[static_cast<std::size_t>(i)];
        if (v.kind() == Kind::Date) {
            // to the second, as the recordset's date of it: the milliseconds are dropped, not
            // rounded, so a time late in the day stays that day
            const std::optional<vosk::sql::DateTime> t = vosk::sql::ParseDate(v.TextRef());
            if (!t) return 0;
            COleDateTime date;
            date.SetDateTime(t->year, t->month, t->day, t->hour, t->minute, t->second);
            return date.m_dt;
        }
        if (v.kind() == Kind::Text) {
            COleDateTime date;
            if (date.ParseDateTime(vosk::Utf8ToAnsi(v.TextRef()).c_str())) return date.m_dt;
        }
        return 0;
    }

private:
    // `value` at `places`, as printf's %.*f writes it.
    static std::size_t Fixed(double value, int places, char* buf, std::size_t size) {
        auto done = std::to_chars(buf, buf + size, value, std::chars_format::fixed, places);
        if (done.ec == std::errc()) return static_cast<std::size_t>(done.ptr - buf);
        const int n = std::snprintf(buf, size, "%.*f", places, value);
        return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
    }
};

// The step's world on the installation's database. The ledger's postings are kept until the
// file is complete; then they, the trace numbers and the file's row (name and bytes) are written
// in one transaction, a few hundred rows to a statement (texts compare blind to case in this
// database, so the keys are matched as they are, by their indexes). An unfinished run writes
// none of it.
class DbAchWorld : public AchWorld {
public:
    explicit DbAchWorld(CKVTDatabase* db) : db_(db), lookups_(db) {}
    ~DbAchWorld() override {
        if (inTransaction_) db_->Rollback();
        GiveBackModifier();
    }

    std::optional<std::string> FileIdModifier(const std::string& origin, const std::tm& day,
                                              const std::string& batch) override {
        return TakeModifier(origin, day, batch);
    }

    AchSetup Setup(const std::string& id) override {
        Rows r(db_,
               "SELECT outputDirectory, fileName, immediateDestination, immediateDestinationName, immediateOrigin, "
               "immediateOriginName, originatingDFI, fileIdModifier, referenceCode, loginText, logoutText, "
               "taxPaymentsAsCCD, nonDirDepAsCCD, iatEnabled, omitOffsetEntries, discretionaryScripts, setupScript, "
               "useSBFedId, coNameOnly, useSBNameEachBatch, forceCompanyIdChar FROM SAchSetup WHERE setupId = " +
                   Quoted(id));
        if (!r.Next())
            throw std::runtime_error(id.empty() ? "the job names no ACH set-up (AchSetup)"
                                                : "there is no ACH set-up '" + id + "' (SAchSetup)");
        AchSetup s;
        s.outputDirectory = r.Text(0);
        s.fileName = r.Text(1);
        s.immediateDestination = r.Text(2);
        s.immediateDestinationName = r.Text(3);
        s.immediateOrigin = r.Text(4);
        s.immediateOriginName = r.Text(5);
        s.originatingDfi = r.Text(6);
        s.fileIdModifier = r.Text(7);
        s.referenceCode = r.Text(8);
        s.loginText = r.Text(9);
        s.logoutText = r.Text(10);
        s.taxPaymentsAsCcd = r.Long(11);
        s.nonDirDepAsCcd = r.Long(12);
        s.iatEnabled = r.Long(13);
        s.omitOffsetEntries = r.Long(14);
        s.discretionaryScripts = r.Text(15);
        s.setupScript = r.Text(16);
        s.useSbFedId = r.Long(17);
        s.coNameOnly = r.Long(18);
        s.useSbNameEachBatch = r.Long(19);
        s.forceCompanyIdChar = r.Text(20);
        return s;
    }

    // The batch's transfers in file order: by sequence number (none first), then by key. A
    // batch is tens of thousands of rows of 23 columns, so they are read from the SQL layer's
    // rows as they stand, each value taken as the recordset would hand it to the step
    // (BatchField), without its copy of every column into a CString; and they are put in order
    // here, not by the database, which sorted the whole rows (on the server on disk, each key
    // compared under the case-blind collation). Keys of ASCII letters, digits and hyphens (GUIDs,
    // the transaction step's keys) sort under the database's collation on either back end as
    // their texts with the letters in capitals sort byte by byte; a batch with any other key is
    // read again in the database's order.
    std::vector<std::unique_ptr<AchRecord>> Records(const std::string& batch) override {
        std::vector<std::unique_ptr<AchRecord>> out;
        std::vector<FilePlace> places;
        if (ReadBatch(batch, false, out, &places)) {
            std::vector<std::size_t> order(out.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const FilePlace& x = places[a];
                const FilePlace& y = places[b];
                if (x.hasSeq != y.hasSeq) return !x.hasSeq;
                if (x.seq != y.seq) return x.seq < y.seq;
                const int c = x.key.compare(y.key);
                return c != 0 ? c < 0 : a < b;
            });
            std::vector<std::unique_ptr<AchRecord>> sorted;
            sorted.reserve(out.size());
            for (std::size_t i : order) sorted.push_back(std::move(out[i]));
            return sorted;
        }
        out.clear();
        ReadBatch(batch, true, out, nullptr);
        return out;
    }

    // A transfer's place in the file: its sequence number (NULL first), then its key in capitals.
    struct FilePlace {
        bool hasSeq;
        std::int64_t seq;
        std::string key;
    };
    // Reads the batch's rows into `out`, in the database's file order when `ordered`; else as
    // they come, each one's place in `places`, and false (stopping there) at a key that only the
    // database may order.
    bool ReadBatch(const std::string& batch, bool ordered, std::vector<std::unique_ptr<AchRecord>>& out,
                   std::vector<FilePlace>* places) {
        vosk::sql::Connection* connection = db_->GetConnection();
        if (!connection) throw std::runtime_error("the database is not open");
        try {
            std::unique_ptr<vosk::sql::RowStream> rows = connection->Query(
                std::string("SELECT guidfield, co, calendarId, transCode, transit, account, addendum, identification, "
                            "name, entrydesc, entryType, discretionary, country, currency, sourceGuid, accountID, "
                            "achMemo, amount, debitAmount, creditAmount, effectiveDate, skipFlag, processId, seq "
                            "FROM CAchTransfers WHERE achBatch = ?") +
                    (ordered ? " ORDER BY seq, guidfield" : ""),
                {Text(batch)});
            const BatchField::Scales scales = BatchField::ScalesOf(rows->Columns());
            while (rows->Next()) {
                const BatchField f{rows->Row(), scales};
                auto t = std::make_unique<AchRecord>();
                f.Text(0, t->transferGuid);
                std::string key;
                if (!ordered && !SortKey(t->transferGuid, key)) return false;
                f.Text(1, t->co);
                f.Text(2, t->calendarId);
                f.Text(3, t->transCode_);
                f.Text(4, t->transit_);
                f.Text(5, t->account_);
                f.Text(6, t->addendum_);
                f.Text(7, t->id);
                f.Text(8, t->name_);
                f.Text(9, t->entryDesc_);
                f.Text(10, t->entryType_);
                f.Text(11, t->discretionary);
                f.Text(12, t->country_);
                f.Text(13, t->currency);
                f.Text(14, t->sourceGuid_);
                f.Text(15, t->accountId);
                f.Text(16, t->achMemo);
                t->amount_ = f.Number(17);
                t->debitAmount = f.Number(18);
                t->creditAmount = f.Number(19);
                t->effectiveDate = f.Date(20);
                t->skipFlag_ = f.Long(21);
                t->processId = f.Long(22);
                if (places) {
                    const vosk::sql::Value& seq = rows->Row()[23];
                    places->push_back({!seq.IsNull(), seq.IsNull() ? 0 : seq.AsInteger(), std::move(key)});
                }
                out.push_back(std::move(t));
            }
        } catch (const vosk::sql::Error& e) {
            try {
                vosk::kvtmisc::ThrowDbException(e);
            } catch (CException* x) {
                Rethrow(x);
            }
        }
        return true;
    }
    // A key of ASCII letters, digits and hyphens as `out`, its letters in capitals; false for a key
    // of any other character, whose order only the database decides.
    static bool SortKey(const std::string& key, std::string& out) {
        out.resize(key.size());
        for (std::size_t i = 0; i < key.size(); ++i) {
            const char c = key[i];
            if (c >= 'a' && c <= 'z')
                out[i] = static_cast<char>(c - 'a' + 'A');
            else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
                out[i] = c;
            else
                return false;
        }
        return true;
    }

    // A database failure is not "no such company": it ends the step.
    std::optional<AchCompany> Company(const std::string& co) override {
        try {
            Rows r(db_, "SELECT co, name, federalId, address1, address2, city, state, zip FROM Company WHERE co = " +
                            Quoted(co));
            if (!r.Next()) return std::nullopt;
            return AchCompany{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4), r.Text(5), r.Text(6), r.Text(7)};
        } catch (const std::exception& e) {
            throw AchDatabaseError(e.what());
        }
    }

    std::optional<std::string> TaxAchName(const std::string& co, const std::string& calendarId,
                                          const std::string& taxCode) override {
        DATE checkDate = 0;
        {
            Rows c(db_, "SELECT checkDate FROM CCalendar WHERE calendarId = " + Quoted(calendarId));
            if (!c.Next()) throw std::runtime_error("no calendar entry " + calendarId);
            checkDate = c.Date(0);
        }
        Rows r(db_, "SELECT achName FROM CTax WHERE co = " + Quoted(co) + " AND tcode = " + Quoted(taxCode) +
                        " AND startDate <= " + QuotedDateTime(checkDate) + " AND (endDate IS NULL OR endDate >= " +
                        QuotedDateTime(checkDate) + ") ORDER BY startDate DESC");
        if (!r.Next()) return std::nullopt;
        return r.Text(0);
    }

    IatReceiver Receiver(const std::string& co, const std::string& id, const std::string& account,
                         const std::string& country, DATE date) override {
        IatReceiver out;
        {
            Rows d(db_, "SELECT foreignRoutingNumber, foreignRoutingNumberType, foreignBankName FROM EDirDep WHERE co = " +
                            Quoted(co) + " AND ID = " + Quoted(id) + " AND account = " + Quoted(account) +
                            " AND (startDate IS NULL OR startDate <= " + QuotedDateTime(date) +
                            ") AND (endDate IS NULL OR endDate >= " + QuotedDateTime(date) + ") ORDER BY sequence");
            if (d.Next()) {
                out.foreignRoutingNumber = d.Text(0);
                out.routingNumberType = d.Text(1).empty() ? "01" : d.Text(1);
                out.bankName = d.Text(2);
            }
        }
        // The first ACH address in force for the destination country, else the employee's own
        // address abroad.
        auto take = [&](Rows& a) {
            out.street = a.Text(0) + (a.Text(1).empty() ? "" : " " + a.Text(1));
            out.city = a.Text(2);
            out.province = a.Text(3);
            out.postalCode = a.Text(4);
        };
        Rows e(db_, "SELECT foreignAddress1, foreignAddress2, foreignCity, foreignProvince, foreignPostalCode FROM "
                    "EInfo WHERE co = " + Quoted(co) + " AND ID = " + Quoted(id));
        if (!e.Next()) throw std::runtime_error("no employee " + id + " in company " + co);
        Rows a(db_, "SELECT foreignAddress1, foreignAddress2, foreignCity, foreignProvince, foreignPostalCode FROM "
                    "EAddress WHERE co = " + Quoted(co) + " AND ID = " + Quoted(id) +
                        " AND addressType = 'ACHAddress' AND country = " + Quoted(country) +
                        " AND (startDate IS NULL OR startDate <= " + QuotedDateTime(date) +
                        ") AND (endDate IS NULL OR endDate >= " + QuotedDateTime(date) +
                        ") ORDER BY startDate, GUIDFIELD");
        if (a.Next())
            take(a);
        else
            take(e);
        return out;
    }

    // Asked once per record: each account is read once a run.
    long BankAccountPosting(const std::string& accountId) override {
        auto known = postingFlags_.find(accountId);
        if (known == postingFlags_.end()) {
            std::optional<long> flag;
            try {
                Rows r(db_, "SELECT postGL FROM SBankAccount WHERE accountId = " + Quoted(accountId));
                if (r.Next()) flag = r.Long(0);
            } catch (const std::exception& e) {
                throw AchDatabaseError(e.what());
            }
            known = postingFlags_.emplace(accountId, flag).first;
        }
        if (!known->second) throw AchNotBureauAccount("not a service-bureau account: " + accountId);
        return *known->second;
    }

    std::optional<std::string> OffsetAccount(const std::string& co, const std::string& entryDesc, DATE date) override {
        try {
            Rows r(db_, "SELECT accountId FROM CTransfer WHERE co = " + Quoted(co) + " AND kind = " + Quoted(entryDesc) +
                            " AND startDate <= " + QuotedDateTime(date) +
                            " AND (endDate IS NULL OR endDate >= " + QuotedDateTime(date) + ") ORDER BY priority");
            if (!r.Next()) return std::nullopt;
            return r.Text(0);
        } catch (const std::exception& e) {
            throw AchDatabaseError(e.what());
        }
    }

    void Post(const SbglPosting& p) override {
        static const struct {
            const char* kind;
            const char* type;
        } kTypes[] = {{"BillingImpound", "ImpBilling"}, {"TrustImpound", "ImpTrust"},  {"WCImpound", "ImpWC"},
                      {"DirDepImpound", "ImpDirDep"},   {"TaxImpound", "ImpTax"},      {"TaxPayment", "TaxPayment"},
                      {"DirDepSent", "DDSent"},         {"DirDepSentCash", "DDCash"},  {"AgencyPayment", "AgencyPay"}};
        const char* type = nullptr;
        for (const auto& k : kTypes)
            if (p.kind == k.kind) type = k.type;
        if (!type) throw std::invalid_argument("unknown ledger entry " + p.kind);
        const std::string reference = p.kind == "BillingImpound" ? std::to_string(p.memo) : p.id;
        using vosk::sql::Value;
        for (Value v : {Text(LedgerKey()), Text(type), Text(p.transferGuid), Text(p.co), Text(p.calendarId),
                        p.date == 0 ? Value::Null() : Value::FromOleDate(p.date),
                        Value::Double(::round(p.amount, 2)), Text(p.account), Text(p.name), Text(p.text),
                        Text(reference)})
            ledger_.push_back(std::move(v));
    }

    vosk::ach::AchLookups* Lookups() override { return &lookups_; }
    std::unique_ptr<AchScriptRunner> ScriptRunner() override { return MakeVBScriptAchRunner(); }

    std::optional<AchWrittenFile> WrittenFile(const std::string& batch) override {
        Rows r(db_, "SELECT achFileName, content, published FROM CAchTransfersFile WHERE achBatch = " + Quoted(batch) +
                        " ORDER BY created DESC");
        if (!r.Next()) return std::nullopt;
        return AchWrittenFile{r.Text(0), r.Text(1), r.Long(2) != 0};
    }

    void SaveFile(const std::string& batch, const std::string& fileName, const std::string& content,
                  const std::vector<std::unique_ptr<AchRecord>>& records) override {
        using vosk::sql::Value;
        // The ledger rows and the trace numbers go a few hundred to a statement, each statement's
        // values bound to its markers: a power of two of rows, so that a handful of texts serve
        // every file and each is parsed and prepared once (values written into the texts made
        // every statement a new text to read and translate, a text as long as the file).
        std::vector<vosk::sql::Connection::Statement> statements;
        const std::size_t ledgerRows = ledger_.size() / kLedgerValues;
        for (std::size_t from = 0; from < ledgerRows;) {
            const std::size_t rows = RowsInStatement(ledgerRows - from);
            std::string sql = "INSERT INTO SBGLEntry (entryId, entryType, Trans, co, calendarId, checkDate, amount, "
                              "accountId, name, memo, reference, flag) VALUES ";
            for (std::size_t i = 0; i < rows; ++i)
                sql += i ? ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)" : "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)";
            statements.push_back({std::move(sql), {}});
            auto first = ledger_.begin() + static_cast<std::ptrdiff_t>(from * kLedgerValues);
            statements.back().params.assign(first, first + static_cast<std::ptrdiff_t>(rows * kLedgerValues));
            from += rows;
        }
        // The trace numbers: gathered into a keyed table of the session, then set by one
        // statement, which joins the batch's rows once (a statement per few hundred rows made the
        // server read the whole batch for each). The table is the transaction's: it is dropped at
        // the end, and a failure takes it back with the rest.
        std::vector<Value> traces;
        for (const auto& r : records) {
            if (r->trace.empty()) continue;
            traces.push_back(Text(r->transferGuid));
            traces.push_back(Text(r->trace));
        }
        if (!traces.empty()) {
            statements.push_back(
                {"CREATE TABLE #achTrace (guid varchar(40) NOT NULL PRIMARY KEY, traceNumber varchar(15))", {}});
            const std::size_t pairs = traces.size() / 2;
            for (std::size_t from = 0; from < pairs;) {
                const std::size_t rows = RowsInStatement(pairs - from);
                std::string sql = "INSERT INTO #achTrace (guid, traceNumber) VALUES ";
                for (std::size_t i = 0; i < rows; ++i) sql += i ? ", (?, ?)" : "(?, ?)";
                statements.push_back({std::move(sql), {}});
                auto first = traces.begin() + static_cast<std::ptrdiff_t>(from * 2);
                statements.back().params.assign(first, first + static_cast<std::ptrdiff_t>(rows * 2));
                from += rows;
            }
            // Within the batch's own rows (by their index), never a pass over every payroll's.
            statements.push_back({"UPDATE a SET traceNumber = t.traceNumber FROM CAchTransfers a JOIN #achTrace t "
                                  "ON a.guidfield = t.guid WHERE a.achBatch = ?",
                                  {Text(batch)}});
            statements.push_back({"DROP TABLE #achTrace", {}});
        }
        // The file's row, its text bound like the rest (written into the statement, the whole
        // file was one more text to read).
        statements.push_back({"INSERT INTO CAchTransfersFile (achBatch, achFileName, content, published) "
                              "VALUES (?, ?, ?, 0)",
                              {Text(batch), Text(fileName), Text(content)}});
        try {
            Begin();
            vosk::sql::Connection* connection = db_->GetConnection();
            if (!connection) throw std::runtime_error("the database is not open");
            try {
                connection->ExecuteStatements(statements);
            } catch (const vosk::sql::Error& e) {
                vosk::kvtmisc::ThrowDbException(e);
            }
        } catch (CException* e) {
            Rethrow(e);
        }
        if (!db_->CommitTrans()) throw std::runtime_error("Can't commit transaction.");
        inTransaction_ = false;
        modifierTaken_ = false;  // the file has it now
        ledger_.clear();
    }

    void MarkPublished(const std::string& batch, const std::string& fileName) override {
        try {
            db_->ExecuteSQL("UPDATE CAchTransfersFile SET published = 1 WHERE achBatch = " + Quoted(batch) +
                            " AND achFileName = " + Quoted(fileName) + " AND published = 0");
        } catch (CException* e) {
            Rethrow(e);
        }
    }

private:
    // A text of the database's (UTF-8) from one of the step's (Windows-1252).
    static vosk::sql::Value Text(const std::string& ansi) {
        return vosk::sql::Value::Text(vosk::IsAscii(ansi) ? ansi : vosk::AnsiToUtf8(ansi));
    }
    // The rows of the next statement: the largest power of two up to 256 that `left` holds.
    // A ledger row's key: one new GUID for the file's rows, its last eight digits their number in
    // the file. A new GUID begins with the time it was made, so a file's rows take keys in order
    // after every earlier file's, and go onto a few pages at the end of the ledger's key index; a
    // random key for each (the database's default) put each row on a page of its own, spread over
    // the whole ledger's.
    std::string LedgerKey() {
        static constexpr char kHex[] = "0123456789ABCDEF";
        if (ledger_.empty()) ledgerKey_ = vosk::kvtmisc::NewGuidText();
        std::size_t n = ledger_.size() / kLedgerValues;
        for (std::size_t i = ledgerKey_.size(); i-- > ledgerKey_.size() - 8; n /= 16) ledgerKey_[i] = kHex[n % 16];
        return ledgerKey_;
    }
    static std::size_t RowsInStatement(std::size_t left) {
        std::size_t rows = 1;
        while (rows * 2 <= left && rows < 256) rows *= 2;
        return rows;
    }

    void Begin() {
        if (inTransaction_) return;
        if (!db_->BeginTrans()) throw std::runtime_error("Can't begin transaction.");
        inTransaction_ = true;
    }

    // The modifier of this run's file, taken in a transaction of its own before the file header
    // is written. One this run took is given back when the run ends without a file (a batch with
    // no records, a failure), so that it does not use up one of the day's 36.
    std::string TakeModifier(const std::string& origin, const std::tm& day, const std::string& batch) {
        bool fresh = false;
        std::string m = TakeFileIdModifier(db_, origin, day, batch, &fresh);
        if (fresh) {
            modifierTaken_ = true;
            modifierOrigin_ = origin;
            modifierBatch_ = batch;
            modifierDay_ = day;
        }
        return m;
    }
    void GiveBackModifier() noexcept {
        if (modifierTaken_) ReleaseFileIdModifier(db_, modifierOrigin_, modifierDay_, modifierBatch_);
        modifierTaken_ = false;
    }

    CKVTDatabase* db_;
    SqlAchLookups lookups_;
    bool inTransaction_ = false;
    bool modifierTaken_ = false;
    std::string modifierOrigin_, modifierBatch_;
    std::tm modifierDay_{};
    std::map<std::string, std::optional<long>> postingFlags_;
    static constexpr std::size_t kLedgerValues = 11;
    std::vector<vosk::sql::Value> ledger_;  // the run's ledger rows, kLedgerValues each (SBGLEntry)
    std::string ledgerKey_;                  // the key of the file's last ledger row
};

class FrameLog : public AchLog {
public:
    explicit FrameLog(ProcessorFrame& frame) : frame_(frame) {}
    void Item(const std::string& text) override { frame_.Item(text.c_str()); }
    void Info(const std::string& text) override { frame_.Info(text.c_str()); }
    void Warning(const std::string& text) override { frame_.Warning(text.c_str()); }
    void Error(const std::string& text) override { frame_.Error(text.c_str()); }

private:
    ProcessorFrame& frame_;
};

// The set-up's originating bank is a routing number, or the step ends here, failed, with the
// reason. A set-up that cannot be read is left to the step, which reports it.
bool OriginatingBankUsable(DbAchWorld& world, const std::string& setupId, ProcessorFrame& frame) {
    std::string problem;
    try {
        problem = AchOdfiProblem(setupId, world.Setup(setupId).originatingDfi);
    } catch (const std::exception&) {
        return true;
    }
    if (problem.empty()) return true;
    frame.Error(problem.c_str());
    frame.Fail();
    return false;
}

}  // namespace

void CCreateAch::Run(ProcessorFrame& frame) {
    frame.Start("Create ACH");
    // In a payroll's chain the job carries no batch of its own: the payroll's transfers are
    // gathered under its calendar entry's identifier.
    std::string batch = StdText(frame.Properties().GetValue("AchBatch"));
    if (batch.empty()) batch = StdText(frame.Properties().GetValue("CalendarId"));
    const std::string setupId = StdText(frame.Properties().GetValue("AchSetup"));

    std::unique_ptr<CKVTDatabaseConnectionManager> manager = frame.OpenDatabase();
    CKVTDatabase* db = manager ? manager->GetDatabase() : nullptr;
    if (!db) {
        frame.Error("Can't attach to database");
        frame.Fail();
        return;
    }
    bool ok = false;
    {
        DbAchWorld world(db);
        if (!OriginatingBankUsable(world, setupId, frame)) return;
        FrameLog log(frame);
        AchFileStep step(world, log);
        // Only an explicit request writes a batch's file a second time.
        step.recreateRequested = StdText(frame.Properties().GetValue("Recreate")) == "1";
        step.outputBase = vosk::FilesHome() + "/output/" + StdText(frame.JobCo());
        vosk::MakeDirectories(step.outputBase);
        ok = step.Run(batch, setupId);
    }
    if (ok)
        frame.End();
    else
        frame.Fail();
}

VOSK_OBJECT_ROW(CLSID_CreateAch, CCreateAch);
