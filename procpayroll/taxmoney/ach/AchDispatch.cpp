#include "procpayroll/taxmoney/ach/AchDispatch.h"

#include "procpayroll/run/Late.h"

namespace vosk::ach {

namespace {

using namespace vosk::procpayroll;

std::string Str(const CString& s) { return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.GetLength())); }

// A value between the single quotes of a filter: each quote doubled.
std::string Quoted(const std::string& value) {
    std::string out;
    for (const char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

}  // namespace

DispatchAchTransfer::DispatchAchTransfer(IDispatch* record) : record_(record) {
    if (!record_) _com_issue_error(E_POINTER);
    record_->AddRef();
}

DispatchAchTransfer::~DispatchAchTransfer() { record_->Release(); }

std::string DispatchAchTransfer::Text(const char* name) { return Str(FieldText(record_, name)); }
std::string DispatchAchTransfer::transCode() { return Text("transCode"); }
std::string DispatchAchTransfer::transit() { return Text("transit"); }
std::string DispatchAchTransfer::account() { return Text("account"); }
double DispatchAchTransfer::amount() { return FieldDouble(record_, "amount"); }
std::string DispatchAchTransfer::addendum() { return Text("addendum"); }
std::string DispatchAchTransfer::ID() { return Text("ID"); }
std::string DispatchAchTransfer::name() { return Text("name"); }
std::string DispatchAchTransfer::entryDesc() { return Text("entryDesc"); }
std::string DispatchAchTransfer::entryType() { return Text("entryType"); }
std::string DispatchAchTransfer::country() { return Text("country"); }
long DispatchAchTransfer::skipFlag() { return FieldLong(record_, "skipFlag"); }
std::string DispatchAchTransfer::sourceGuid() { return Text("sourceGuid"); }
std::string DispatchAchTransfer::traceNumber() { return Text("traceNumber"); }
void DispatchAchTransfer::put_traceNumber(const std::string& trace) {
    SetField(record_, "traceNumber", Var(trace.c_str()));
}
void DispatchAchTransfer::SaveChanges() { Call(record_, "SaveChanges"); }

DispatchAchLookups::DispatchAchLookups(IDispatch* system) : system_(system) {
    if (!system_) _com_issue_error(E_POINTER);
    system_->AddRef();
}

DispatchAchLookups::~DispatchAchLookups() { system_->Release(); }

IDispatchPtr DispatchAchLookups::Find(const char* progId, const std::string& filter) {
    IDispatchPtr record = Object(system_, "GetEntity", {Var(progId), Var(filter.c_str()), _variant_t(512L)});
    if (!record || Long(record, "IsNewObject") == 1) return nullptr;
    return record;
}

std::optional<std::string> DispatchAchLookups::TransferSourceGuid(const std::string& guid) {
    IDispatchPtr t = Find("VoskCompany.CAchTransfer", "guidfield = '" + Quoted(guid) + "'");
    if (!t) return std::nullopt;
    return Str(FieldText(t, "sourceGuid"));
}

std::optional<CheckHistory> DispatchAchLookups::CheckHistoryByTrans(const std::string& guid) {
    IDispatchPtr c = Find("VoskCompany.CMiscCheckHist", "Trans = '" + Quoted(guid) + "'");
    if (!c) return std::nullopt;
    return CheckHistory{Str(FieldText(c, "co")), Str(FieldText(c, "accountId")), Str(FieldText(c, "remittanceSegments"))};
}

std::optional<std::string> DispatchAchLookups::SystemBankAccountGuid(const std::string& accountId) {
    IDispatchPtr a = Find("VoskSystem.SBankAccount", "accountId = '" + Quoted(accountId) + "'");
    if (!a) return std::nullopt;
    return Str(FieldText(a, "guidfield"));
}

std::optional<std::string> DispatchAchLookups::CompanyBankAccountGuid(const std::string& accountId, const std::string& co) {
    IDispatchPtr a =
        Find("VoskCompany.CBankAccount", "accountId = '" + Quoted(accountId) + "' AND co = '" + Quoted(co) + "' ");
    if (!a) return std::nullopt;
    return Str(FieldText(a, "guidfield"));
}

std::optional<BankAccountDetail> DispatchAchLookups::BankAccountDetailByGuid(const std::string& accountGuid) {
    IDispatchPtr d = Find("VoskSystem.SBankAccountDetail", "accountguid = '" + Quoted(accountGuid) + "'");
    if (!d) return std::nullopt;
    return BankAccountDetail{Str(FieldText(d, "routingNumber")), Str(FieldText(d, "accountNumber"))};
}

}  // namespace vosk::ach
