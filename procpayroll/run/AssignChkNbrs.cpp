#include "procpayroll/run/AssignChkNbrs.h"

#include <cctype>
#include <string>

using vosk::procpayroll::ProcessorFrame;

namespace {

bool IsName(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

bool SameLetters(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

std::string Trimmed(const std::string& s) {
    std::size_t from = s.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

}  // namespace

bool CAssignChkNbrs::ParseSortOrder(const CString& text, std::vector<SortColumn>& columns, CString& bad) {
    columns.clear();
    std::string all(static_cast<const char*>(text));
    std::size_t from = 0;
    while (true) {
        std::size_t comma = all.find(',', from);
        std::string term = Trimmed(all.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        bad = CString(term.c_str());
        // "table.column", then at most one word: ASC or DESC.
        std::string name = term, direction;
        std::size_t blank = term.find_first_of(" \t");
        if (blank != std::string::npos) {
            name = term.substr(0, blank);
            direction = Trimmed(term.substr(blank));
        }
        SortColumn c;
        if (SameLetters(direction, "ASC"))
            c.direction = "ASC";
        else if (SameLetters(direction, "DESC"))
            c.direction = "DESC";
        else if (!direction.empty())
            return false;
        std::size_t dot = name.find('.');
        if (dot == std::string::npos) return false;
        std::string table = name.substr(0, dot), column = name.substr(dot + 1);
        if (SameLetters(table, "einfo"))
            c.table = "einfo";
        else if (SameLetters(table, "EPayHist"))
            c.table = "EPayHist";
        else
            return false;
        if (!IsName(column)) return false;
        c.column = CString(column.c_str());
        columns.push_back(c);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    bad.Empty();
    return true;
}

CString CAssignChkNbrs::SortOrderText(const std::vector<SortColumn>& columns) {
    CString text;
    for (const SortColumn& c : columns) {
        if (!text.IsEmpty()) text += ", ";
        text += c.table + "." + c.column;
        if (!c.direction.IsEmpty()) text += " " + c.direction;
    }
    return text;
}

void CAssignChkNbrs::Run(ProcessorFrame& frame) {
    frame.Start("Assigning Check, Voucher, and Document Numbers");
    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("CalendarId");
    CString sortOrder = props.GetValue("CheckNumberSortOrder");
    sortOrder.Trim();
    if (sortOrder.IsEmpty()) sortOrder = kDefaultSortOrder;
    std::vector<SortColumn> columns;
    CString bad;
    if (!ParseSortOrder(sortOrder, columns, bad)) {
        frame.Error("CheckNumberSortOrder is not a list of columns of einfo and EPayHist (with ASC or DESC): '" + bad +
                    "'");
        frame.Fail();
        return;
    }

    static const struct {
        const char* sql;
        const char* action;
    } kProcedures[] = {
        {"KVT_AssignChkNbrs '%s', '%s'", "Assigning Check Numbers"},
        {"KVT_AssignVoucherNbrs '%s', '%s'", "Assigning Voucher Numbers"},
        {"KVT_AssignDocNbrs '%s', '%s'", "Assigning Document Numbers"},
    };
    try {
        auto manager = frame.OpenDatabase();
        CKVTDatabase* db = manager->GetDatabase();
        // Each column is one the tables have: a name that is none fails here, before any number.
        for (const SortColumn& c : columns) {
            try {
                vosk::procpayroll::FirstColumn(db, "SELECT TOP 1 " + c.table + "." + c.column + " FROM " +
                                                       (c.table == "einfo" ? "EInfo" : "EPayHist") + " " + c.table +
                                                       " WHERE 1 = 0");
            } catch (CDBException* e) {
                e->Delete();
                frame.Error("CheckNumberSortOrder names " + c.table + "." + c.column + ", which is no column of " +
                            c.table);
                frame.Fail();
                return;
            }
        }
        sortOrder = SortOrderText(columns);
        for (const auto& p : kProcedures) {
            CString sql;
            sql.Format(p.sql, static_cast<const char*>(vosk::procpayroll::SqlEscape(calendarId)),
                       static_cast<const char*>(vosk::procpayroll::SqlEscape(sortOrder)));
            frame.Action(p.action);
            db->ExecuteSQLBatches(sql);
        }
        manager->Close();
    } catch (CDBException* e) {
        // The procedures after the failing one are not run; those before it keep their numbers.
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(text);
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_AssignChkNbrs, CAssignChkNbrs);
