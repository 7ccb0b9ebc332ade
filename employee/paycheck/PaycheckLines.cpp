#include "employee/paycheck/PaycheckLines.h"

#include "employee/paycheck/EPaycheckDetail.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/paycheck/PaycheckTaxReads.h"

namespace vosk::paycheck::lines {

namespace links = vosk::paysetup;

DetailPtr At(IKVTCollection* details, LONG index) {
    IKVTEntity* raw = nullptr;
    links::Check(details->get_ItemByIx(index, &raw));
    EntityPtr item(raw, false);
    DetailPtr line = QueryAs<IKVTEPaycheckDetail>(item, IID_IKVTEPaycheckDetail);
    if (!line) _com_issue_error(E_POINTER);
    return line;
}

kvt_bstr_t Det(IKVTEPaycheckDetail* line) {
    BSTR raw = nullptr;
    links::Check(line->get_det(&raw));
    return kvt_bstr_t(raw, false);
}

kvt_bstr_t Code(IKVTEPaycheckDetail* line) {
    BSTR raw = nullptr;
    links::Check(line->get_detCode(&raw));
    return kvt_bstr_t(raw, false);
}

bool DetIs(IKVTEPaycheckDetail* line, std::string_view ascii) {
    return linereads::TextIs(line, &IKVTEPaycheckDetail::get_det, ascii);
}

double Amount(IKVTEPaycheckDetail* line) { return linereads::Number(line, &IKVTEPaycheckDetail::get_amount); }

double Hours(IKVTEPaycheckDetail* line) { return linereads::Number(line, &IKVTEPaycheckDetail::get_hours); }

LONG Flag(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(LONG*)) {
    LONG v = 0;
    links::Check((line->*get)(&v));
    return v;
}

bool Paid(IKVTEPaycheckDetail* line) {
    // A line of our own answers the three flags with one read of its kind letter.
    if (auto* own = linereads::OwnLine(line)) return own->IsPaid();
    return !Flag(line, &IKVTEPaycheckDetail::get_IsDropped) && !Flag(line, &IKVTEPaycheckDetail::get_IsMemo) &&
           !Flag(line, &IKVTEPaycheckDetail::get_IsEmployer);
}

CString RecordText(IKVTEntity* record, const char* name) {
    _variant_t v;
    if (links::LateTry(record, name, {}, &v)) return links::AsText(v);
    BSTR raw = nullptr;
    links::Check(record->get_Field(_bstr_t(name), &raw));
    return Text(_bstr_t(raw, false));
}

CString OptionalText(IKVTEntity* record, const char* name) {
    try {
        return RecordText(record, name);
    } catch (const _com_error&) {
        return CString();
    }
}

CString RecordText(IKVTEntity* record, const taxreads::ColumnMember& member) {
    CKVTEntityBase* part = taxreads::ColumnRecord(record, member);
    if (!part) return RecordText(record, member.member);
    CString text;
    links::Check(vosk::voskole::ReadFieldText(*part, member.column, &text));
    return text;
}

CString OptionalText(IKVTEntity* record, const taxreads::ColumnMember& member) {
    try {
        return lines::RecordText(record, member);
    } catch (const _com_error&) {
        return CString();
    }
}

}  // namespace vosk::paycheck::lines
