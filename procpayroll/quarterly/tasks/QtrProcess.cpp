#include "procpayroll/quarterly/tasks/QtrProcess.h"

#include <fstream>
#include <vector>

#include "outside/jobs/chain.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"
#include "procpayroll/quarterly/tasks/JobChain.h"
#include "procpayroll/quarterly/tasks/TaskSchedule.h"

using namespace vosk::procpayroll;
using namespace vosk::procpayroll::quarterly;

namespace {

// Package mode's jobs hold at most this many tasks.
constexpr int kPackageTasks = 21;

CString JobText(IKVTSJob* job, HRESULT (IKVTSJob::*member)(BSTR*)) {
    kvt_bstr_t text;
    HRESULT hr = (job->*member)(text.GetAddress());
    if (FAILED(hr)) _com_issue_error(hr);
    return CString(text);
}

bool IsReset(const CString& status) { return status.Left(5) == "Reset"; }

}  // namespace

void CQtrProcess::Run(ProcessorFrame& frame) {
    try {
        Work(frame);
    } catch (const _com_error& e) {
        frame.Error(GetErrorStringFromException(e));
        frame.Fail();
    } catch (CException* e) {
        frame.Error(GetErrorStringFromException(e));
        e->Delete();
        frame.Fail();
    }
}

void CQtrProcess::Work(ProcessorFrame& frame) {
    IKVTProgress* progress = frame.Progress();
    IKVTSJob* job = frame.Job();
    IDispatch* system = frame.System();
    IDispatchPtr locations = Object(system, "FileLocations");
    IDispatchPtr temp = Object(Use(locations), "ItemByKey", {Var("Temp")});
    Use(temp);
    progress->put_Min(0);
    progress->put_Max(100);
    frame.Title("Quarterly Processing");

    // The list of the packages' output files the Move job appends; made first, so a Temp folder
    // that cannot take files stops the run before anything is queued.
    CString inputList;
    try {
        inputList = Text(temp, "Path");
    } catch (const _com_error&) {
        inputList.Empty();
    }
    std::ofstream list;
    if (!inputList.IsEmpty()) list.open(inputList.GetString(), std::ios::binary | std::ios::trunc);
    if (inputList.IsEmpty() || !list.is_open()) {
        frame.Error("Unable to create InputList file for FileHandler(Move) job.");
        frame.Error("Please verify that the Corvanta TEMP directory is correct and is not full.");
        frame.Fail();
        return;
    }

    CPropertiesBlock props(JobText(job, &IKVTSJob::get_StepProperties), 10, 0, 1);
    const CString co = frame.JobCo();
    const CString filter = props.GetValue("filter");
    const LONG fullOnly = filter == "Full Tax Service Only";
    const LONG miniOnly = filter == "Mini Tax Service Only";
    const LONG nonOnly = filter == "Non Tax Service Only";
    const DATE periodEnd = props.GetValueDate("periodEnd");
    const CString copyType = props.GetValue("copyType");
    const CString taskCode = props.GetValue("taskCode");
    const CString printer = props.GetValue("printer");
    const int collate = props.GetValueBool("CollateForms");
    const bool fonts = collate && copyType != "Payment";

    JobChain chain(job);
    if (chain.QueuedBefore()) {
        frame.Info("The jobs of this run were queued by an earlier try of it: nothing more is queued.");
        frame.Item("Finished");
        frame.EndWith(0);
        return;
    }

    // The fonts' folder is known before any job is queued, so a package without it leaves none.
    CString fontFolder;
    if (fonts) {
        try {
            fontFolder = Text(Use(Object(locations, "ItemByKey", {Var("TaxForms")})), "Folder");
        } catch (const _com_error&) {
            fontFolder.Empty();
        }
        if (fontFolder.IsEmpty()) {
            frame.Error("Unable to load font files");
            frame.Fail();
            return;
        }
    }

    IDispatchPtr tasks = Object(Use(Object(system, "TaxTasks")), "GetTaskList",
                                {Var(""), Var(co), DateVar(periodEnd), LongVar(fullOnly), LongVar(miniOnly),
                                 LongVar(nonOnly), LongVar(props.GetValueBool("includeDone")),
                                 LongVar(props.GetValueBool("includeLocal")), Var(props.GetValue("CoSet")),
                                 Var(taskCode), Var(copyType), Var("")});
    const LONG count = Long(Use(tasks), "Count");
    frame.SetMax(count);

    chain.Begin();
    std::vector<CString> outputFiles, jobIds;
    CPropertiesBlock child(JobText(job, &IKVTSJob::get_Properties), 10, 0, 1);
    int n = 0;
    // Queues one "QtrTask" job of the keys gathered in `child`; the block starts again from the
    // job's own properties.
    auto submit = [&](const CString& company) {
        if (collate) {
            const CString output = Text(temp, "Path");
            outputFiles.push_back(output);
            child.SetAt("OutputFile", output);
        }
        jobIds.push_back(chain.Submit("QtrTask", company, child, ""));
        child.Unpack(JobText(job, &IKVTSJob::get_Properties));
        n = 0;
    };
    auto addKey = [&](IDispatch* task) {
        CString key;
        key.Format("taskId%i", n);
        child.SetAt(key, Text(task, "TaskId"));
        ++n;
    };

    if (!taskCode.IsEmpty()) {
        frame.Action("Produce package " + taskCode);
        CString companies;
        for (LONG i = 0; i < count; ++i) {
            progress->Step();
            IDispatchPtr task = Object(tasks, "ItemByIx", {LongVar(i)});
            if (IsReset(Text(Use(task), "Status"))) continue;
            addKey(task);
            companies += Text(task, "Co") + ", ";
            if (n == kPackageTasks) {
                submit("");
                frame.Item("Submitting " + companies.Left(companies.GetLength() - 2));
                companies.Empty();
            }
        }
        if (n != 0) {
            submit("");
            frame.Item("Submitting " + companies.Left(companies.GetLength() - 2));
        }
    } else {
        frame.Action("Producing packages by company");
        CString current, codes;
        auto flush = [&] {
            frame.Item("Company " + current);
            frame.Info(codes.Left(codes.GetLength() - 2));
            submit(current);
            codes.Empty();
        };
        for (LONG i = 0; i < count; ++i) {
            progress->Step();
            IDispatchPtr task = Object(tasks, "ItemByIx", {LongVar(i)});
            if (IsReset(Text(Use(task), "Status"))) continue;
            const CString taskCo = Text(task, "Co");
            if (current.IsEmpty()) current = taskCo;
            if (current != taskCo) {
                flush();
                current = taskCo;
            }
            addKey(task);
            codes += Text(task, "TaskCode") + ", ";
        }
        if (n != 0) flush();
    }

    if (collate) {
        const CString collated = Text(temp, "Path");
        CString copyJob;
        if (fonts) {
            CString fontList;
            for (const char* font : kPackageSoftFonts) fontList += fontFolder + font + ",";
            CPropertiesBlock copy(nullptr, 10, 0, 1);
            copy.SetAt("Command", "Copy");
            copy.SetAt("Input", fontList);
            copy.SetAt("SourceRequired", nullptr);
            copy.SetAt("Output", collated);
            copyJob = chain.Submit("FileHandler", "", copy, "");
        }
        CString after = copyJob;
        for (const CString& id : jobIds) after += (after.IsEmpty() ? "" : ",") + id;
        for (const CString& file : outputFiles) list << file.GetString() << "\n";
        list.close();
        if (list.fail()) {
            chain.Abandon();
            frame.Error("Unable to write the InputList file " + inputList + ": nothing was queued.");
            frame.Fail();
            return;
        }
        CPropertiesBlock move(nullptr, 10, 0, 1);
        move.SetAt("Command", "Move");
        move.SetAtBool("Append", 1);
        move.SetAtBool("SourceRequired", 0);
        move.SetAt("Output", collated);
        move.SetAt("InputList", inputList);
        const CString moveJob = chain.Submit("FileHandler", "", move, after);
        CPropertiesBlock print(nullptr, 10, 0, 1);
        print.SetAt("Command", "Print");
        print.SetAt("Input", collated);
        print.SetAt("Output", printer);
        print.SetAt("Delete", "1");
        print.SetAt("SourceRequired", nullptr);
        chain.Submit("FileHandler", "", print, moveJob);
    } else {
        list.close();
    }
    chain.Commit();
    frame.Item("Finished");
    frame.EndWith(0);
}

VOSK_OBJECT_ROW(CLSID_QtrProcess, CQtrProcess);
