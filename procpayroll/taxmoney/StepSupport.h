// What the tax money steps share: the texts they put into SQL (quoted texts, dates and times),
// reading a date column, reading rows of a query, and the edge every step ends at (each failure
// logged once, then Goodbye(-1)).
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "outside/kvtmisc/database.h"

#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll::taxmoney {

// A failure the step has reported already: it ends the step without another line.
struct Reported {};

inline CString Quoted(const CString& text) { return "'" + SqlEscape(text) + "'"; }
inline CString Quoted(const std::string& text) { return Quoted(CString(text.c_str())); }
inline CString Quoted(const char* text) { return Quoted(CString(text)); }
// A date and time quoted for SQL; no date (0) is NULL.
inline CString QuotedDateTime(DATE d) {
    if (d == 0) return "NULL";
    return "'" + COleDateTime(d).Format("%m/%d/%Y %H:%M:%S") + "'";
}
// A text as the standard string the file writers' records hold.
inline std::string StdText(const CString& text) { return static_cast<const char*>(text); }
inline CString DateText(DATE d) { return COleDateTime(d).Format("%m/%d/%Y"); }
inline CString Money(double amount) { return fmt(amount, 2); }

// A date column as the driver hands it: a date, or a text that parses as one; else 0.
inline DATE DateOf(const CDBVariant& v) {
    if (v.m_dwType == DBVT_DATE) return v.GetDate().m_dt;
    if (v.m_dwType == DBVT_STRING && v.m_pstring) {
        COleDateTime d;
        if (d.ParseDateTime(*v.m_pstring)) return d.m_dt;
    }
    return 0;
}

// A database failure as an exception the step's rules catch (std::runtime_error with its text).
[[noreturn]] inline void Rethrow(CException* e) {
    CString text = GetErrorStringFromException(e);
    e->Delete();
    throw std::runtime_error(static_cast<const char*>(text));
}

// The rows of one query, read forward: `while (r.Next())`, then the columns by position.
class RowReader {
public:
    RowReader(CKVTDatabase* db, const CString& sql) : rs_(db) {
        try {
            rs_.Open(sql);
        } catch (CException* e) {
            Rethrow(e);
        }
    }
    ~RowReader() {
        try {
            rs_.Close();
        } catch (CException* e) {
            e->Delete();
        }
    }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;
    bool Next() {
        if (first_)
            first_ = false;
        else
            rs_.MoveNext();
        return !rs_.IsEOF();
    }
    std::string Text(int i) const {
        CString text;
        rs_.GetFieldValue(i, text);
        return static_cast<const char*>(text);
    }
    double Number(int i) const { return std::atof(Text(i).c_str()); }
    long Long(int i) const { return std::atol(Text(i).c_str()); }
    DATE Date(int i) const {
        CDBVariant v;
        rs_.GetFieldValue(static_cast<short>(i), v);
        return DateOf(v);
    }

private:
    mutable CKVTRecordset rs_;
    bool first_ = true;
};

// Runs a step's work; any failure ends the step with `failure` and its text, and Goodbye(-1).
// The step's transaction, unwound on the way out, leaves its rows as they were.
template <class Work>
void RunToTheEdge(ProcessorFrame& frame, const char* failure, Work&& work) {
    try {
        work();
    } catch (const Reported&) {
        frame.Fail();
    } catch (const _com_error& e) {
        frame.Error(CString(failure) + GetErrorStringFromException(e));
        frame.Fail();
    } catch (CException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error(CString(failure) + text);
        frame.Fail();
    }
}

}  // namespace vosk::procpayroll::taxmoney
