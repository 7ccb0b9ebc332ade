// The processors server module: the application object, the ATL module with its object map of
// 100 classes, and the four library exports through which every outside call enters.
#include "procpayroll/run/VoskProcPayroll.h"

#include "platform/mfc/serverapp.h"
#include "procpayroll/run/AssignChkNbrs.h"
#include "procpayroll/run/CalcAccruals.h"
#include "procpayroll/run/CalcGL.h"
#include "procpayroll/run/DeleteProcess.h"
#include "procpayroll/run/GenAgencyChks.h"
#include "procpayroll/run/GenBilling.h"
#include "procpayroll/run/GenLaborDist.h"
#include "procpayroll/run/GenWorkersComp.h"
#include "procpayroll/run/PaycheckCalc.h"
#include "procpayroll/run/PayrollFinish.h"
#include "procpayroll/run/PayrollProcess.h"
#include "procpayroll/run/PendingSteps.h"
#include "procpayroll/run/PostCalc.h"
#include "procpayroll/run/PostProcessVerify.h"
#include "procpayroll/run/PreProcessVerify.h"
#include "procpayroll/run/Precalc.h"
#include "procpayroll/run/ProcessBatches.h"
#include "procpayroll/run/RecalcTaxables.h"
#include "procpayroll/run/SQLProcessingObjects.h"
#include "procpayroll/run/SnapshotAccruals.h"
#include "procpayroll/run/StartPayroll.h"
#include "procpayroll/run/SubmitPayroll.h"
#include "procpayroll/run/TipAllocation.h"
#include "procpayroll/run/UpdateYtd.h"
#include "procpayroll/taxmoney/CreateAch.h"
#include "procpayroll/taxmoney/EFTDebit.h"
#include "procpayroll/taxmoney/GenAchTrans.h"
#include "procpayroll/taxmoney/GenTaxDep.h"
#include "procpayroll/taxmoney/GenTaxLiab.h"
#include "procpayroll/taxmoney/GenTransfers.h"
#include "procpayroll/yearend/Calc1099.h"
#include "procpayroll/yearend/w2calc/CalcW2.h"

CComModule _Module;

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
#include "procpayroll/run/ObjectMap.inc"
END_OBJECT_MAP()

}  // namespace

VOSK_MFC_SERVER_MODULE(CVoskProcPayrollApp, _Module, ObjectMap, &LIBID_VOSKPROCPAYROLLLib);
