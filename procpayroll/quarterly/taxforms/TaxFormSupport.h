// Small helpers of the tax-form engine and its step: variants of the forms the outside members
// take, their texts, and objects made by ProgID.
#pragma once

#include "platform/com/comdef.h"
#include "platform/mfc/cstring.h"
#include "procpayroll/run/Late.h"

namespace vosk::procpayroll::quarterly {

inline _variant_t LongVar(LONG value) { return _variant_t(value); }
inline _variant_t DateVar(DATE value) { return _variant_t(value, VT_DATE); }

// A value's text: empty for empty and null, the variant's own text conversion otherwise.
CString VarText(const _variant_t& value);
// The leading number of a value (a number as it is; a text's leading digits, 0 when none).
double VarNumber(const _variant_t& value);

// A new object of the ProgID (any server context); _com_error when it cannot be made.
IDispatchPtr CreateByProgId(const char* progId);

// Whether a condition or script begins with the word Function (its first eight characters, any
// letter case).
bool IsScriptCondition(const CString& text);

// A member's text for a message; empty when the object or member cannot answer.
CString TextOr(IDispatch* object, const char* name);

}  // namespace vosk::procpayroll::quarterly
