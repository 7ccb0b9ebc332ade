// The small calls the W-2 print run's files share on the outside objects.
#pragma once

#include <string>

#include "procpayroll/run/Late.h"

namespace vosk::w2print {

// What a COM error says: its description, else the text of its code.
inline CString Why(const _com_error& e) {
    CString text = e.Description().length() ? static_cast<const char*>(e.Description()) : "";
    text.TrimRight("\r\n");
    return text.IsEmpty() ? CString(e.ErrorMessage()) : text;
}

inline LONG Count(IDispatch* collection) {
    return vosk::procpayroll::Long(vosk::procpayroll::Use(collection), "Count");
}
inline IDispatchPtr At(IDispatch* collection, LONG i) {
    return vosk::procpayroll::Object(vosk::procpayroll::Use(collection), "ItemByIx", {_variant_t(i)});
}

inline CString Formatted(const char* format, int n) {
    CString text;
    text.Format(format, n);
    return text;
}

// A folder of the system by role ("Temp", "TaxForms", "ReportsPortal"), with its "/".
inline std::string SystemFolder(IDispatch* system, const char* role) {
    using namespace vosk::procpayroll;
    IDispatchPtr folders = Object(system, "FileLocations");
    IDispatchPtr folder = Object(Use(folders), "ItemByKey", {Var(role)});
    std::string path = static_cast<const char*>(FieldText(Use(folder), "Folder"));
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace vosk::w2print
