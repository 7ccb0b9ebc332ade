#include "procpayroll/quarterly/taxforms/QtrTask.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "outside/kvtmisc/sqlformat.h"
#include "platform/mfc/exceptions.h"
#include "platform/print/PclConvert.h"
#include "procpayroll/quarterly/taxforms/StepJobs.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::quarterly;

void CQtrTask::Run(ProcessorFrame& frame) {
    IKVTProgress* progress = frame.Progress();
    IKVTSJob* job = frame.Job();
    IDispatch* system = frame.System();
    IDispatchPtr temp = Object(Use(Object(system, "FileLocations")), "ItemByKey", {Var("Temp")});
    Use(temp);
    auto newTemp = [&] { return Text(temp, "Path"); };
    progress->put_Min(0);
    progress->put_Max(m_progressMax);
    frame.Title("QTR Task");

    CPropertiesBlock props = StepPropertiesOf(job);
    const CString copyType = props.GetValue("copyType");
    const CString preparer = props.GetValue("preparer");
    const CString printer = props.GetValue("printer");
    const int collate = props.GetValueBool("CollateForms");
    const int pdf = props.GetValueBool("PDF");
    const CString pdfPath = props.GetValue("PDF_Path");
    const int includeReports = props.GetValueBool("includeReports");
    const int portal = includeReports ? 0 : props.GetValueBool("DocumentsPortal");
    std::vector<CString> keys;
    for (int i = 0;; ++i) {
        CString name;
        name.Format("taskId%i", i);
        CString key = props.GetValue(name);
        if (key.IsEmpty()) break;
        keys.push_back(key);
    }
    if (keys.empty()) {
        frame.Error("No tasks to process!");
        frame.Error("This may be caused by resubmitting QtrTask jobs created by Corvanta 3.6.2 or earlier");
        frame.Fail();
        return;
    }

    const bool audit = copyType == "Audit";
    const bool payment = copyType == "Payment";
    CString outputFile;
    if (collate) {
        outputFile = props.GetValue("OutputFile");
    } else {
        outputFile = newTemp();
        std::remove(outputFile);
    }
    if (!audit && !payment) frame.Info("output file: " + outputFile);

    CTaxFormProcess engine(system);
    engine.SetProgress(progress);
    engine.SetPreparer(preparer);
    CString transactionFile;
    const CString transactionWarning =
        "Unable to open transaction file for printing tax checks.  Will use printDate method.  This may cause "
        "duplicate checks.";
    if (payment) {
        transactionFile = newTemp();
        if (!engine.OpenTransactionFile(transactionFile)) {
            transactionFile.Empty();
            frame.Warning(transactionWarning);
        }
    }
    m_progressMax += static_cast<int>(keys.size()) + 1;
    progress->put_Max(m_progressMax);

    std::vector<CString> pdfList, jobIds;
    CString lastJobId;
    bool failed = false;
    for (const CString& key : keys) {
        progress->Step();
        try {
            engine.LoadTask(key);
            CPropertiesBlock pages(nullptr, 10, 0, 1);
            IDispatchPtr task = engine.GetTask();
            auto paid = [&] { return payment && !Text(Use(engine.GetTaskDefinition()), "DepositExpression").IsEmpty(); };
            if (paid()) {
                transactionFile = newTemp();
                std::remove(transactionFile);
                if (!engine.OpenTransactionFile(transactionFile)) {
                    transactionFile.Empty();
                    frame.Warning(transactionWarning);
                }
            }
            if (!engine.Process(pages)) continue;
            if (audit) continue;
            const CString co = Text(Use(task), "Co");
            const CString taskCode = Text(task, "TaskCode");
            CString documentName;
            documentName.Format("%s_%s_%s_%s", co.GetString(), copyType.GetString(),
                                engine.GetPeriodEnd().Format("%Y%m%d").GetString(), taskCode.GetString());
            if (payment) {
                if (engine.LiveCheckCount() > 0 && paid()) {
                    frame.Info("Submitting PrintTaxChecks job");
                    CString checkPdf;
                    checkPdf.Format("%s%s.PDF", pdfPath.GetString(), documentName.GetString());
                    frame.Info("Payment Task: " + taskCode);
                    frame.Info("OutputFile: " + checkPdf);
                    pdfList.push_back(checkPdf);
                    CPropertiesBlock checks(nullptr, 10, 0, 1);
                    checks.SetAt("PrintChecksDirectOutputFile", "");
                    checks.SetAt("PrintJobDesc", "Qtr Tax Check");
                    checks.SetAt("PrintDate", SQLDateTimeFormat(engine.GetCreationTime()));
                    checks.SetAt("CheckType", "TaxCheck");
                    checks.SetAt("PrintByTransFile", transactionFile);
                    checks.SetAtBool("PDF", pdf);
                    checks.SetAt("Filename", checkPdf);
                    checks.SetAt("Printer", printer);
                    checks.SetAt("MiscPrinter", printer);
                    lastJobId = SubmitStepJob(job, "PrintTaxChecks", co, checks, lastJobId);
                }
                continue;
            }
            CString printFile = newTemp();
            std::remove(printFile);
            CString pdfName;
            if (pdf && !collate)
                pdfName.Format("%s%s.PDF", pdfPath.GetString(), documentName.GetString());
            else
                pdfName.Format("%s%s_%s.PDF", Text(temp, "Folder").GetString(), documentName.GetString(),
                               CreateGuid().GetString());
            frame.Info("Task: " + taskCode);
            frame.Info("OutputFile: " + pdfName);
            const CString jobClass = Text(task, "JobClass");
            if (jobClass != "QtrTask.Net") {
                frame.Info("Submitting TaxFormProcess.PrintForm");
                pdfList.push_back(pdfName);
                std::ofstream file(printFile.GetString(), std::ios::binary | std::ios::trunc);
                if (file.is_open()) {
                    pages.SetAt("copyType", copyType);
                    CString id = engine.PrintForm(pages, file, printFile, pdfName, job);
                    if (!id.IsEmpty()) {
                        lastJobId = id;
                        jobIds.push_back(id);
                    }
                    file.close();
                    // The task's PDF is made: the print file of its copies is no one's to read.
                    std::remove(printFile);
                    vosk::forms::RemovePlanBeside(printFile.str());
                } else {
                    frame.Error("Failed to open print file for " + taskCode + ". It is being skipped.");
                }
            } else if (engine.CopyCount() > 0) {
                pdfList.push_back(pdfName);
                frame.Info("Submitting Tax Form Print Job for .Net");
                CPropertiesBlock net(nullptr, 10, 0, 1);
                net.SetAt("TaskId", key);
                net.SetAt("Filename", pdfName);
                net.SetAtBool("PDF", pdf);
                net.SetAt("Printer", printer);
                net.SetAt("Preparer", preparer);
                net.SetAt("CopyType", copyType);
                net.SetAtLong("CopyCount", engine.CopyCount());
                lastJobId = SubmitStepJob(job, jobClass, co, net, lastJobId);
                jobIds.push_back(lastJobId);
                if (portal && !collate) engine.FinishFormOutput(taskCode, "", pdfName, "", job);
            }
        } catch (const _com_error& e) {
            frame.Error("Task " + key + ": " + GetErrorStringFromException(e));
            failed = true;
        } catch (CException* e) {
            frame.Error("Task " + key + ": " + GetErrorStringFromException(e));
            e->Delete();
            failed = true;
        }
    }

    if (!audit && !pdfList.empty()) {
        CString listFile = newTemp();
        std::remove(listFile);
        listFile.Replace(".tmp", ".txt");
        std::ofstream list(listFile.GetString(), std::ios::binary | std::ios::trunc);
        bool written = list.is_open();
        for (const CString& name : pdfList) list << name.GetString() << "\n";
        if (written) {
            list.close();
            written = !list.fail();
        }
        if (!written) {
            frame.Error("Failed to Open PDF File List File.");
            frame.Error("Failed to Create: " + listFile + ".");
            frame.Error("Process will not be able to continue. Ensure that the path is valid.");
            // A combine or print job of a list that is not there would fail later, far from the
            // cause: none is queued, and the run fails here.
            frame.Fail();
            return;
        }
        const CString co = frame.JobCo();
        if (collate) {
            CString predecessors;
            for (const CString& id : jobIds) predecessors += (predecessors.IsEmpty() ? "" : ",") + id;
            frame.Info("Submitting PDF Combine Job");
            CPropertiesBlock combine(nullptr, 10, 0, 1);
            combine.SetAt("PdfFileList", listFile);
            combine.SetAt("Filename", outputFile);
            combine.SetAt("Output", "");
            combine.SetAtBool("DeleteFiles", !portal);
            combine.SetAtBool("Sort", 1);
            lastJobId = SubmitStepJob(job, "CombinePdfForms.Net", co, combine, predecessors);
        }
        if (!pdf && !collate) {
            frame.Info("Submitting Print Job");
            CPropertiesBlock print(nullptr, 10, 0, 1);
            print.SetAt("Command", "Print");
            print.SetAt("InputList", listFile);
            print.SetAt("Output", printer);
            print.SetAtBool("Delete", !portal);
            print.SetAt("SourceRequired", nullptr);
            lastJobId = SubmitStepJob(job, "PrintDocuments.Net", co, print, lastJobId);
        }
        if (portal && collate) engine.PublishToReportsPortal(outputFile, 0, lastJobId, job);
        // The list is the combine's or the print's; a run of PDFs alone hands it to no one.
        if (pdf && !collate) std::remove(listFile);
    }
    frame.Action("Finished");
    if (failed)
        frame.Fail();
    else
        frame.EndWith(0);
}

VOSK_OBJECT_ROW(CLSID_QtrTask, CQtrTask);
