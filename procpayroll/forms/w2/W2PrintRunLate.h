// The small calls the W-2 print run's files share on the outside objects.
#pragma once

#include <string>

#include "procpayroll/run/Late.h"
#include "procpayroll/yearend/YearEndRun.h"

namespace vosk::w2print {

// The year-end steps' own: a COM error's text, a collection's count and item.
using vosk::yearend::At;
using vosk::yearend::Count;
using vosk::yearend::Why;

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
