// The output names of the new-hire step: the bracketed date tokens a set-up's folder and file
// name may hold, the folder's form and the numbered names of generated files.
#pragma once

#include <functional>

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::procpayroll::filing {

// A token and the date format (COleDateTime::Format) of its value.
struct DateToken {
    const char* token;
    const char* format;
};
// The date tokens, each with its format; "[DSN]" (the system's data source) is the one token
// that is no date.
extern const DateToken kDateTokens[17];
inline constexpr const char* kDsnToken = "[DSN]";

using TokenMap = CMap<CString, const char*, CString, const char*>;
// The token values of one reading of the clock.
void FillTokens(TokenMap& tokens, const COleDateTime& now, const CString& dsn);

// The folder as a prefix of file names: trimmed, and ending with a separator ("/", or the "\"
// of a Windows-style folder) unless it is empty.
CString FolderPrefix(CString folder);

// The first of `stem` + "01" + `ext` … `stem` + "98" + `ext` that `exists` says is free; empty when
// every one of them is taken.
CString FreeNumberedName(const CString& stem, const char* ext, const std::function<bool(const CString&)>& exists);

}  // namespace vosk::procpayroll::filing
