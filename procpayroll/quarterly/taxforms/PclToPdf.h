// The conversion step's helper: the PDF of a PCL print file (platform/print/PclConvert.h), its
// failures told to the job's progress.
#pragma once

#include <string>

#include "employee/idl/VoskEmployee.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "platform/com/comdef.h"
#include "platform/print/PclConvert.h"

namespace vosk::procpayroll::quarterly {

// One per conversion, on the stack.
class CConvertPCLtoPDFHlpr {
public:
    virtual ~CConvertPCLtoPDFHlpr() = default;

    // Writes the PDF of the PCL file `input` to `output` from the plan beside `input`; TRUE when
    // the PDF is there afterwards. Every failure (vosk::forms::ConvertPclToPdf) is written to
    // `progress` as an error and answered FALSE. The job's end is the caller's: no Goodbye is
    // sent. The paper is the plan's; `legal` is not read. A null progress raises
    // _com_error(E_POINTER).
    BOOL ConvertPCLtoPDF(const char* input, const char* output, BOOL /*legal*/, IKVTProgress* progress) {
        if (!progress) _com_issue_error(E_POINTER);
        auto say = [progress](HRESULT (IKVTProgress::*member)(BSTR), const std::string& text) {
            kvt_bstr_t b(text.c_str());
            (progress->*member)(b.GetBSTR());
        };
        const std::string why = vosk::forms::ConvertPclToPdf(
            input ? input : "", output ? output : "",
            [&](const std::string& line) { say(&IKVTProgress::UpdateInfo, line); });
        if (why.empty()) return TRUE;
        say(&IKVTProgress::AddError, why);
        return FALSE;
    }
};

}  // namespace vosk::procpayroll::quarterly
