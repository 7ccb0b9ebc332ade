// CQtrPrint ("VoskProcPayroll.QtrPrint"): the job step that prints the forms of one quarterly tax
// task again from the page block an earlier run stored with one of its actions ("ReprintTask",
// "ReprintAction"), without evaluating the task anew. A task of the job class "QtrTask.Net" is
// handed to that service's job; any other is rendered by the tax-form engine into a new "Temp"
// print file, ending with the deletion of the form macro when one was sent. Then a
// "PrintDocuments.Net" job prints the PDF (after the .Net job), unless "PDF" asked for the file.
//
// The PDF: "<PDF_Path><co>_<period end %Y%m%d>_<copy type>_<task code>_Reprint.pdf" for the
// documents portal, "<PDF_Path><guid>.pdf" for "PDF" (PDF_Path the "Temp" folder when empty),
// else a new "Temp" path with the extension "pdf".
//
// Ends: no task or no action named is three errors; a print file that cannot be made is an error;
// an action that keeps no page block is an error naming it, and nothing is printed; each ends
// Goodbye(-1). Otherwise Goodbye(0).
#pragma once

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CQtrPrint : public CProcessor<CQtrPrint, &CLSID_QtrPrint, IDR_QtrPrint, CComTypeInfoHolder> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.QtrPrint";
    void Run(vosk::procpayroll::ProcessorFrame& frame);
};
