// A paycheck line's stored fields read through their getters' member pointers, straight from the
// line's values when the line is one of this server's own objects (CComObject<CEPaycheckDetail>) and the
// getter a stored column's: no property call, VARIANT or BSTR per read. Any other line or getter
// is asked through the interface. Both give the same answers; a failure raises _com_error.
#pragma once

#include <cstddef>
#include <string_view>
#include <typeinfo>

#include "employee/idl/VoskEmployee.h"
#include "platform/mfc/cstring.h"

class CEPaycheckDetail;
template <class Base>
class CComObject;

namespace vosk::paycheck::linereads {

// The line object behind an interface of it (null for any other object), as dynamic_cast finds
// it, but for a plain line object (every line the server makes) by its type alone: the paycheck
// asks this of every line at every walk. Needs EPaycheckDetail.h where it is used.
template <class I, class Line = CEPaycheckDetail>
Line* OwnLine(I* object) {
    if (!object) return nullptr;
    if (typeid(*object) == typeid(CComObject<Line>)) return static_cast<CComObject<Line>*>(object);
    return dynamic_cast<Line*>(object);
}

CString Text(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*));
// Several text fields of one line, out[i] as Text reads gets[i]: the line is told apart once for
// all of them.
using TextGetter = HRESULT (IKVTEPaycheckDetail::*)(BSTR*);
void Texts(IKVTEPaycheckDetail* line, const TextGetter* gets, std::size_t count, CString* out);
// Whether a text field of the line is `ascii` (an ASCII text) exactly, as its getter answers it,
// without making the text.
bool TextIs(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*), std::string_view ascii);
double Number(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(double*));
DATE Date(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(DATE*));

}  // namespace vosk::paycheck::linereads
