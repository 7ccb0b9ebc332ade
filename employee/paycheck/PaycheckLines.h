// Reading a paycheck's detail lines the way the paycheck's figures and flags need them: each value
// through the line's own interface (so its class's rules apply), failures raised as _com_error.
#pragma once

#include <string_view>

#include "employee/paycheck/PaycheckLinks.h"
#include "outside/kvtmisc/kvtbstr.h"

namespace vosk::paycheck::taxreads {
struct ColumnMember;
}  // namespace vosk::paycheck::taxreads

namespace vosk::paycheck::lines {

using DetailPtr = _com_ptr_t<IKVTEPaycheckDetail>;

// Line `index` of `details` as a detail line; E_POINTER when the item is none.
DetailPtr At(IKVTCollection* details, LONG index);
kvt_bstr_t Det(IKVTEPaycheckDetail* line);
kvt_bstr_t Code(IKVTEPaycheckDetail* line);
// Whether the line's kind (get_det) is `ascii` exactly, as Det(line) == ascii answers, read where
// a line of this server holds it: the walks over the lines ask this of every line.
bool DetIs(IKVTEPaycheckDetail* line, std::string_view ascii);
double Amount(IKVTEPaycheckDetail* line);
double Hours(IKVTEPaycheckDetail* line);
LONG Flag(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(LONG*));
// Neither dropped, nor memo, nor employer-paid (asked in that order).
bool Paid(IKVTEPaycheckDetail* line);

// What the paycheck's sums read of one of its own lines (CEPaycheckDetail::ReadFigures), each
// field read once: the answers its getters give.
struct Figures {
    kvt_bstr_t det;   // get_det
    kvt_bstr_t code;  // get_detCode
    double amount = 0;
    double hours = 0;
    bool dropped = false;  // get_IsDropped
    bool paid = false;     // Paid(): neither dropped, nor memo, nor employer-paid
    bool dirDep = false;   // get_IsDirDep
};

// A text member of a company record, else its field of that name (a record whose interface does
// not name the member).
CString RecordText(IKVTEntity* record, const char* name);
// The same, empty when the record has neither: a record without the value says nothing.
CString OptionalText(IKVTEntity* record, const char* name);
// Both for a member that reads one stored column: straight from the record when it is one of the
// member's table (taxreads::ColumnMember), else by its name as above.
CString RecordText(IKVTEntity* record, const taxreads::ColumnMember& member);
CString OptionalText(IKVTEntity* record, const taxreads::ColumnMember& member);

}  // namespace vosk::paycheck::lines
