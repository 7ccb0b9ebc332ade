// CAssignChkNbrs ("VoskProcPayroll.AssignChkNbrs"): numbers the checks, vouchers and documents of
// one calendar entry by running the database's three numbering procedures (check numbers for a
// net above 0, voucher numbers for a net of 0, never a void), in order, on one connection, in the order of paychecks the job's CheckNumberSortOrder gives. The order becomes
// part of a statement, so it is taken only as a list of columns of the paycheck (EPayHist) and the
// employee (einfo), each with ASC or DESC at will; anything else fails the step before a number
// is given.
#pragma once

#include <vector>

#include "procpayroll/run/Processor.h"
#include "procpayroll/run/resource.h"

class CAssignChkNbrs : public CProcessor<CAssignChkNbrs, &CLSID_AssignChkNbrs, IDR_AssignChkNbrs> {
public:
    static constexpr const char* kProgId = "VoskProcPayroll.AssignChkNbrs";
    // The order when the job gives none.
    static constexpr const char* kDefaultSortOrder =
        "einfo.cc1, einfo.cc2, einfo.cc3, einfo.cc4, einfo.cc5, einfo.lastname, einfo.firstname, "
        "einfo.middlename, einfo.id, EPayHist.calcOrder";
    void Run(vosk::procpayroll::ProcessorFrame& frame);

    // One column of a sort order.
    struct SortColumn {
        CString table;   // "einfo" or "EPayHist"
        CString column;  // a name of letters, digits and "_", not starting with a digit
        CString direction;  // "", "ASC" or "DESC"
    };
    // The columns of a sort order ("einfo.lastname, EPayHist.net DESC"), the table names and
    // directions in the one spelling above; false, with the term that is not a column in `bad`,
    // for any other text.
    static bool ParseSortOrder(const CString& text, std::vector<SortColumn>& columns, CString& bad);
    // The sort order written back from its columns.
    static CString SortOrderText(const std::vector<SortColumn>& columns);
};
