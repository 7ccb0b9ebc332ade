#include "procpayroll/quarterly/taxforms/QtrPrint.h"

#include <cstdio>
#include <fstream>

#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/print/PclConvert.h"
#include "procpayroll/quarterly/taxforms/PclFile.h"
#include "procpayroll/quarterly/taxforms/StepJobs.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::quarterly;

void CQtrPrint::Run(ProcessorFrame& frame) {
    IKVTProgress* progress = frame.Progress();
    IKVTSJob* job = frame.Job();
    IDispatch* system = frame.System();
    progress->put_Min(0);
    progress->put_Max(100);
    frame.Title("QtrPrint - Quarterly Reprint");

    CPropertiesBlock props = StepPropertiesOf(job);
    const CString taskKey = props.GetValue("ReprintTask");
    const CString actionKey = props.GetValue("ReprintAction");
    const int pdf = props.GetValueBool("PDF");
    const int portal = props.GetValueBool("DocumentsPortal");
    CString pdfPath = props.GetValue("PDF_Path");
    if (taskKey.IsEmpty() || actionKey.IsEmpty()) {
        frame.Error("Cannot find task and/or action to reprint");
        frame.Error("Are you resubmitting an old QtrPrint job?");
        frame.Error("If so, please reprint the form from the quarterly tasks screen");
        frame.Fail();
        return;
    }
    const CString printer = props.GetValue("printer");
    const CString preparer = props.GetValue("preparer");

    IDispatchPtr temp = Object(Use(Object(system, "FileLocations")), "ItemByKey", {Var("Temp")});
    Use(temp);
    const CString printFile = Text(temp, "Path");
    std::remove(printFile);
    if (pdf && pdfPath.IsEmpty()) pdfPath = Text(temp, "Folder");
    frame.Info("output file: " + printFile);

    CTaxFormProcess engine(system);
    engine.SetProgress(progress);
    engine.LoadTask(taskKey);
    CPropertiesBlock pages(nullptr, 10, 0, 1);
    if (!engine.LoadTaskActionProperties(actionKey, pages) || !pages.HasKey("0001")) {
        // Printing an empty page block would pass for a reprint that printed nothing.
        frame.Error("The action " + actionKey + " of task " + taskKey +
                    " keeps no stored pages to reprint: nothing was printed.");
        frame.Fail();
        return;
    }
    IDispatchPtr task = engine.GetTask();
    const CString copyType = Text(Use(task), "CopyType");
    const CString co = frame.JobCo();

    CString pdfName = Text(temp, "Path");
    std::remove(pdfName);
    pdfName = pdfName.Left(pdfName.GetLength() - 3) + "pdf";
    if (portal == 1) {
        pdfName.Format("%s%s_%s_%s_%s_Reprint.pdf", pdfPath.GetString(), co.GetString(),
                       engine.GetPeriodEnd().Format("%Y%m%d").GetString(), copyType.GetString(),
                       Text(task, "TaskCode").GetString());
    } else if (pdf) {
        pdfName.Format("%s%s.pdf", pdfPath.GetString(), CreateGuid().GetString());
    }

    CString netJob;
    if (Text(task, "JobClass") == "QtrTask.Net") {
        frame.Info("Submitting Tax Form Print Job for .Net");
        CPropertiesBlock net(nullptr, 10, 0, 1);
        net.SetAt("TaskId", taskKey);
        net.SetAt("Filename", pdfName);
        net.SetAt("Preparer", preparer);
        net.SetAt("CopyType", copyType);
        netJob = SubmitStepJob(job, "QtrTask.Net", co, net, "");
    } else {
        std::ofstream file(printFile.GetString(), std::ios::binary | std::ios::trunc);
        if (!file.is_open()) {
            frame.Error("Cannot open output file: " + printFile);
            frame.Fail();
            return;
        }
        frame.Info("Executing Form Print");
        engine.PrintForm(pages, file, printFile, pdfName, job);
        frame.Info("Finished Form Print");
        if (engine.MacroSent() == 1) {
            // The print file ends by deleting the form's macro from the printer; its plan is
            // stamped again for the bytes the file now holds.
            std::optional<vosk::forms::PagePlan> plan = vosk::forms::LoadPlanBeside(printFile.str());
            CPclFile tail;
            engine.DeleteMacro(tail);
            const std::string bytes = tail.Bytes();
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            file.close();
            if (plan && !plan->pages().empty()) {
                plan->page(plan->pages().size() - 1).Printer(bytes);
                vosk::forms::SavePlanBeside(printFile.str(), *plan);
            }
        }
        file.close();
    }

    frame.Action("Submitting collate/print jobs");
    if (!pdf) engine.SubmitPrintJob(pdfName, printer, job, netJob);
    frame.Action("Finished");
    frame.EndWith(0);
}

VOSK_OBJECT_ROW(CLSID_QtrPrint, CQtrPrint);
