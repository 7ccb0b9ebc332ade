#include "procpayroll/filing/newhire/NewHireOutput.h"

namespace vosk::procpayroll::filing {

const DateToken kDateTokens[17] = {
    {"[Year]", "%Y"},
    {"[YYYY]", "%Y"},
    {"[YY]", "%y"},
    {"[Month]", "%m"},
    {"[MonthName]", "%B"},
    {"[MonthNameAbbr]", "%b"},
    {"[MM]", "%m"},
    {"[Day]", "%d"},
    {"[DD]", "%d"},
    {"[Today]", "%Y-%m-%d"},
    {"[CurrentYear]", "%Y"},
    {"[CurrentMonth]", "%m"},
    {"[CurrentDay]", "%d"},
    {"[CurrentDateMMYYDD]", "%m-%Y-%d"},
    {"[CurrentDateYYMMDD]", "%Y-%m-%d"},
    {"[CurrentDate]", "%m-%d-%Y"},
    {"[CurrentDateYYYYMMDD]", "%Y%m%d"},
};

void FillTokens(TokenMap& tokens, const COleDateTime& now, const CString& dsn) {
    for (const DateToken& t : kDateTokens) tokens.SetAt(t.token, now.Format(t.format));
    tokens.SetAt(kDsnToken, dsn);
}

CString FolderPrefix(CString folder) {
    folder.Trim();
    if (!folder.IsEmpty()) {
        const char last = folder[folder.GetLength() - 1];
        if (last != '/' && last != '\\') folder += folder.Find('\\') >= 0 && folder.Find('/') < 0 ? "\\" : "/";
    }
    return folder;
}

CString FreeNumberedName(const CString& stem, const char* ext, const std::function<bool(const CString&)>& exists) {
    for (int n = 1; n <= 98; ++n) {
        CString name;
        name.Format("%s%02d%s", stem.GetString(), n, ext);
        if (!exists(name)) return name;
    }
    return CString();
}

}  // namespace vosk::procpayroll::filing
