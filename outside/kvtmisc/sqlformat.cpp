#include "outside/kvtmisc/sqlformat.h"

#include <strings.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Valid(const COleDateTime& d) {
    return d.GetStatus() == COleDateTime::valid;
}

}  // namespace

CString SQLDateFormat(const COleDateTime& date) {
    if (!Valid(date)) return CString();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", date.GetMonth(), date.GetDay(), date.GetYear());
    return CString(buf);
}

CString SQLDateTimeFormat(const COleDateTime& date) {
    if (!Valid(date)) return CString();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", date.GetMonth(), date.GetDay(),
                  date.GetYear(), date.GetHour(), date.GetMinute(), date.GetSecond());
    return CString(buf);
}

CString QuotedSQLDateFormat(const COleDateTime& date) {
    if (!Valid(date)) return CString("NULL");
    return CString("'") + SQLDateFormat(date) + CString("'");
}

CString AddQuotesAndCleanup(const char* text) {
    std::string out = "'";
    for (const char* p = text ? text : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') continue;
        if (c == '\'') out += '\'';
        out += static_cast<char>(c);
    }
    out += '\'';
    return CString(out.c_str());
}

int ReplaceParams(CString& text, const CMap<CString, const char*, CString, const char*>& params) {
    std::vector<std::pair<std::string, std::string>> pairs;
    POSITION pos = params.GetStartPosition();
    while (pos) {
        CString key, value;
        params.GetNextAssoc(pos, key, value);
        if (key.GetLength() > 0) pairs.emplace_back(key.GetString(), value.GetString());
    }
    std::string in = text.GetString(), out;
    int count = 0;
    for (size_t i = 0; i < in.size();) {
        const std::pair<std::string, std::string>* best = nullptr;
        for (const auto& p : pairs) {
            if (p.first.size() <= in.size() - i &&
                strncasecmp(in.c_str() + i, p.first.c_str(), p.first.size()) == 0 &&
                (!best || p.first.size() > best->first.size()))
                best = &p;
        }
        if (best) {
            out += best->second;
            i += best->first.size();
            ++count;
        } else {
            out += in[i++];
        }
    }
    text = CString(out.c_str());
    return count;
}
