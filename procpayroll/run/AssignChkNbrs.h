// CAssignChkNbrs ("VoskProcPayroll.AssignChkNbrs"): numbers the checks, vouchers and documents of
// one calendar entry by running the database's three numbering procedures, in order, on one
// connection, in the order of paychecks the job's CheckNumberSortOrder gives.
#pragma once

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
};
