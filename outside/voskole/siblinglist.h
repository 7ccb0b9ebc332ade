// A listing of a record's siblings reduced to what a caller that cuts loads into blocks needs.
#pragma once

#include <string>

#include "platform/com/types.h"

class CKVTEntityBase;

namespace vosk::voskole {

// Lists what CKVTEntityBase::ImplEnumerateSiblings lists for (filter, order, one extra field,
// top) and answers what its array would tell: the number of rows it would list (0 for none, as
// for a single row whose extra field is empty) and the extra field of the last row, as the text
// its cell would hold (empty when the cell would hold no text). No array of VARIANTs is made, and
// where the class's load text allows, the statement reads the extra field alone (the same rows,
// in the same order, cut at the same row). Fails (E_FAIL) where its statement fails; the caller
// may then ask the record's interface, which reports the failure.
HRESULT LastSiblingField(CKVTEntityBase& record, const char* filter, const char* order, const char* extraField,
                         long top, long* rows, std::u16string* last);

}  // namespace vosk::voskole
