// What the tax money steps share: the texts they put into SQL, reading a date column, and the
// edge every step ends at (each failure logged once, then Goodbye(-1)).
#pragma once

#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/run/ProcessorFrame.h"

namespace vosk::procpayroll::taxmoney {

// A failure the step has reported already: it ends the step without another line.
struct Reported {};

inline CString Quoted(const CString& text) { return "'" + SqlEscape(text) + "'"; }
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
