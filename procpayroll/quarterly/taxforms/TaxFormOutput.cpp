// The engine's output of a task's filled pages: the rendering to a print file and what becomes of
// the file (its PDF, the reports portal). The rendering is not built yet: the pages stay in the
// task's action, where a reprint finds them, and the print file stays empty.
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

namespace vosk::procpayroll::quarterly {

CString CTaxFormProcess::PrintForm(CPropertiesBlock& pages, std::ofstream&, const CString&, IDispatch*) {
    int filled = 0;
    for (int i = 0; i < pages.GetCount(); ++i) {
        const CString key = pages.GetKeyAt(i);
        filled += key.GetLength() == 4 && key.SpanIncluding("0123456789").GetLength() == 4;
    }
    Warning("The " + CString(std::to_string(filled).c_str()) + " filled pages of task " +
            TextOr(m_task, "TaskCode") + " are kept with its action; printing tax forms is not available yet.");
    return CString();
}

CString CTaxFormProcess::FinishFormOutput(const CString&, const CString&, const CString&, const CString&, IDispatch*) {
    return CString();
}

CString CTaxFormProcess::PublishToReportsPortal(const CString&, int, const CString&, IDispatch*) { return CString(); }

}  // namespace vosk::procpayroll::quarterly
