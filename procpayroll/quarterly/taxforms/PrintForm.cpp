// The printing of a task's filled pages: each page's background macro, its page set-up and its
// fields (the preparer, agent and signature fields by the signing rules), recorded as one page
// plan from which the PCL print file is written; the copies into the caller's print file, and
// one copy handed to the output step for its PDF.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/text.h"
#include "platform/mfc/exceptions.h"
#include "platform/print/PclConvert.h"
#include "procpayroll/quarterly/taxforms/TaxFormNames.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

namespace vosk::procpayroll::quarterly {

namespace {

constexpr const char* kPageFont = "\x1b(s3t10h10v0p0s0b8U";
// Where the reference note of a copy that is not signed stands from the signature's place.
constexpr long kNoteRight = 40, kNoteDown = 150;

LONG LongOr(IDispatch* object, const char* name) {
    if (!object) return 0;
    try {
        return Long(object, name);
    } catch (const _com_error&) {
        SetErrorInfo(0, nullptr);
        return 0;
    }
}

bool Exists(const CString& path) {
    struct stat st {};
    return !path.IsEmpty() && ::stat(path.GetString(), &st) == 0;
}

const PrintFilledField* FilledField(const CString& expression) {
    for (std::size_t i = 0; i < kPrintFilledFieldCount; ++i)
        if (expression.CompareNoCase(kPrintFilledFields[i].name) == 0) return &kPrintFilledFields[i];
    return nullptr;
}

// The picture of a form's blank face for the PDF: the PNG of the macro file's name in its folder.
std::string FacePicturePath(const CString& macroPath) {
    std::string path = macroPath.str();
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path + ".png";
}

}  // namespace

CTaxFormProcess::SignatureContext CTaxFormProcess::PrepareSignatures(IDispatch* serviceLevels) {
    SignatureContext context;
    try {
        IDispatchPtr tax = Object(Use(IDispatchPtr(serviceLevels)), "ItemByKeyDate", {Var("Tax"), DateVar(m_periodEnd)});
        context.fullService = Text(Use(tax), "Level") == "Full";
        const CString agentCode = Text(Use(GetCompany()), "AgentCode");
        context.agent = Object(Use(Object(Use(m_system), "Agents")), "ItemByKey", {Var(agentCode)});
    } catch (const _com_error&) {
        // A company without a tax service level or an agent signs as it is: what was read stays.
        SetErrorInfo(0, nullptr);
    }
    return context;
}

void CTaxFormProcess::PrintFilledValue(CPclFile& file, IDispatch* field, const PrintFilledField& filled,
                                       const CString& formCode, const SignatureContext& context) {
    IDispatchPtr preparer = GetPreparer();
    const bool part6 = LongOr(preparer, "HidePart6") == 0;
    if (!IsAgencyTask()) {
        if (filled.from == FilledFrom::Signature && filled.needs == FilledNeeds::Nothing)
            // The note stands beside the signature's place; the form's definition keeps its own.
            PrintFieldAt(file, field, m_taskType + " Copy, For Reference Only", kNoteRight, kNoteDown);
        else if (filled.from == FilledFrom::Date && filled.needs == FilledNeeds::Nothing)
            PrintField(file, field, m_creationTime.Format("%m/%d/%y"));
        return;
    }
    if (!preparer) return;
    const bool signs = (LongOr(preparer, "SignFullServiceReturns") == 1 && context.fullService) ||
                       (LongOr(preparer, "SignOtherReturns") == 1 && !context.fullService);
    if (!signs) return;
    const bool needsAgent = filled.needs == FilledNeeds::Agent || filled.needs == FilledNeeds::AgentPart6;
    const bool needsPart6 = filled.needs == FilledNeeds::Part6 || filled.needs == FilledNeeds::AgentPart6;
    if ((needsAgent && !context.agent) || (needsPart6 && !part6)) return;
    IDispatch* agent = context.agent.GetInterfacePtr();
    CString value;
    switch (filled.from) {
        case FilledFrom::Preparer: value = TextOr(preparer, filled.member); break;
        case FilledFrom::Agent: value = TextOr(agent, filled.member); break;
        case FilledFrom::AgentUpper: value = TextOr(agent, filled.member); value.MakeUpper(); break;
        case FilledFrom::AgentCityStateZip:
            value.Format("%s, %s %s", TextOr(agent, "City").GetString(), TextOr(agent, "State").GetString(),
                         TextOr(agent, "Zip").GetString());
            break;
        case FilledFrom::Flag: value = LongOr(preparer, filled.member) != 0 ? "X" : ""; break;
        case FilledFrom::NotFlag: value = LongOr(preparer, filled.member) == 0 ? "X" : ""; break;
        case FilledFrom::Last4: value = TextOr(preparer, filled.member).Right(4); break;
        case FilledFrom::Date: value = m_creationTime.Format("%m/%d/%y"); break;
        case FilledFrom::FutaPtin:
            try {
                value = Text(Use(Object(Use(Object(preparer, "TaxDetails")), "ItemByKey", {Var("FUTA")})), "SsnPtin");
            } catch (const _com_error&) {
                SetErrorInfo(0, nullptr);
                Warning("Unable to load perparer detail for 'FUTA'.  Unable to get value for preparer's SSN/PTIN");
                value.Empty();
            }
            break;
        case FilledFrom::Signature: {
            const CString signature = TextOr(preparer, "SignatureFile");
            if (!signature.IsEmpty() && BitmapToMacro(signature, 245, file)) {
                PlaceMacro(245, Long(field, "X"), Long(field, "Y"), Long(field, "Rotation"), file, 0);
            } else if (signature.IsEmpty()) {
                Warning("Sign return is selected but the signature file is blank.  This form, [" + formCode +
                        "], will not be signed.");
            } else {
                Warning("Sign return is selected but the signature file, [" + signature +
                        "], is bad or does not exist.  This form, [" + formCode + "], will not be signed.");
            }
            return;
        }
    }
    PrintField(file, field, value);
}

CString CTaxFormProcess::PrintForm(CPropertiesBlock& pages, std::ofstream& file, const CString& filePath,
                                   const CString& pdfName, IDispatch* job) {
    CString result;
    m_lastPlan.reset();
    m_unplacedFields.clear();
    Use(IDispatchPtr(job));
    IDispatchPtr locations = Object(Use(m_system), "FileLocations");
    IDispatchPtr forms = Object(Use(locations), "ItemByKey", {Var("TaxForms")});
    IDispatchPtr temp = Object(locations, "ItemByKey", {Var("Temp")});
    const CString folder = Text(Use(forms), "Folder");
    Use(temp);
    IDispatchPtr serviceLevels = Object(Use(GetCompany()), "ServiceLevels");
    const CString fontFile = AppendSoftFonts(Text(temp, "Path"));
    const SignatureContext signatures = PrepareSignatures(serviceLevels);

    CString pclPath;
    auto removeWorkingFiles = [&] {
        if (!pclPath.IsEmpty()) {
            std::remove(pclPath);
            vosk::forms::RemovePlanBeside(pclPath.str());
        }
        if (!fontFile.IsEmpty()) std::remove(fontFile);
    };
    const CString taskCode = TextOr(m_task, "TaskCode");
    try {
        pclPath = Text(temp, "Path");
        std::remove(pclPath);
        std::ofstream pcl(pclPath.GetString(), std::ios::binary | std::ios::trunc);
        if (!pcl) {
            Error("The print file " + pclPath + " of task " + taskCode + " cannot be made; its forms are not printed.");
            removeWorkingFiles();
            return result;
        }

        CPclFile out;
        // Faces are read once a call; a missing picture is said once.
        std::map<std::string, std::shared_ptr<const vosk::forms::Picture>> faces;
        for (int n = 1;; ++n) {
            CString key(std::to_string(n).c_str());
            PadL(key, 4, '0');
            if (!pages.HasKey(key)) break;
            CPropertiesBlock page(pages.GetValue(key), 10, 0, 1);
            const CString formCode = page.GetValue("TaxFormCode");
            m_printingForm = formCode;
            IDispatchPtr def;
            try {
                def = GetFormDef(formCode);
            } catch (const _com_error&) {
                SetErrorInfo(0, nullptr);
            }
            if (!def) {
                Error("Page " + key + " of task " + taskCode + " is of the form \"" + formCode +
                      "\", which has no form definition: the task's forms are not printed.");
                removeWorkingFiles();
                return result;
            }
            const CString macroPath = folder + Text(def, IsAgencyTask() ? "AgencyMacroFile" : "MacroFile");
            const std::string facePath = FacePicturePath(macroPath);
            if (!faces.count(facePath)) {
                std::shared_ptr<const vosk::forms::Picture> picture;
                if (Exists(facePath.c_str())) {
                    try {
                        picture = vosk::forms::LoadPicture(facePath);
                    } catch (const vosk::forms::CanvasError& e) {
                        Warning(CString("The picture of the form's face cannot be drawn (") + e.what() +
                                "): the PDF of form " + formCode + " shows its values alone.");
                    }
                }
                faces[facePath] = picture;
            }
            const CString macroId = SendFormMacro(macroPath, out);
            out.DefineMacroPicture(m_macroId, faces[facePath], true);
            out.Write("\x1b" "E");
            out.SelectFont(kPageFont);
            if (Long(def, "Landscape") == 1) out.Landscape();
            out.CallMacro(std::atoi(macroId));

            bool margin = false;
            IDispatchPtr fields = Object(def, "Fields");
            const LONG count = Long(Use(fields), "Count");
            for (LONG f = 0; f < count; ++f) {
                IDispatchPtr field = Object(fields, "ItemByIx", {LongVar(f)});
                Use(field);
                const CString number(std::to_string(Long(field, "Number")).c_str());
                const PrintFilledField* filled = FilledField(Text(field, "Expression"));
                if (filled) {
                    PrintFilledValue(out, field, *filled, formCode, signatures);
                    continue;
                }
                const CString format = Text(field, "Format");
                if (format.Left(9) == "(margins)") {
                    margin = true;
                    CString rest = format.Mid(9);
                    rest.Trim();
                    CPropertiesBlock margins(rest, 10, 0, 1);
                    if (margins.HasKey("top")) {
                        char top[64];
                        std::snprintf(top, sizeof top, "%f", margins.GetValueDouble("top"));
                        out.Write(std::string("\x1b&l") + top + "E");
                    }
                    continue;
                }
                if (page.HasKey(number)) PrintField(out, field, page.GetValue(number));
            }
            out.FormFeed();
            if (margin) out.Write("\x1b&l.5E");
        }

        const std::string bytes = out.Bytes();
        pcl.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        pcl.close();
        if (pcl.fail()) {
            Error("The print file " + pclPath + " of task " + taskCode + " cannot be written; its forms are not printed.");
            removeWorkingFiles();
            return result;
        }
        m_lastPlan = out.Plan();

        if (m_copyCount != 1) {
            CString line;
            line.Format("Processing %i copies", m_copyCount);
            Info(line);
        }
        for (int c = 0; c < m_copyCount; ++c) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.flush();
        if (!bytes.empty() && m_copyCount > 0 && !filePath.IsEmpty()) {
            // The caller's file holds the document as many times as it was copied: so does its plan.
            vosk::forms::PagePlan copies(m_lastPlan->unitsPerInch(), m_lastPlan->widthInches(), m_lastPlan->heightInches());
            for (int c = 0; c < m_copyCount; ++c)
                for (const auto& p : m_lastPlan->pages()) {
                    vosk::forms::Page& copy = copies.AddPage();
                    copy.landscape = p.landscape;
                    for (const auto& item : p.items()) copy.Add(item);
                }
            vosk::forms::SavePlanBeside(filePath.str(), copies);
        }

        struct stat st {};
        if (::stat(pclPath.GetString(), &st) != 0) {
            CString line;
            line.Format("CTaxFormProcess::PrintForm: GetStatus for sTempFile = %s failed.", pclPath.GetString());
            Error(line);
        } else if (st.st_size > 0) {
            vosk::forms::SavePlanBeside(pclPath.str(), *m_lastPlan);
            const CString answer = FinishFormOutput("", pclPath, pdfName, fontFile, job);
            if (!answer.IsEmpty()) result = answer;
        }
        // The output step has taken what it needs; nothing of the call's own is left behind.
        removeWorkingFiles();
    } catch (const _com_error& e) {
        Error("The forms of task " + taskCode + " cannot be printed: " + GetErrorStringFromException(e));
        removeWorkingFiles();
    } catch (const vosk::forms::CanvasError& e) {
        Error("The forms of task " + taskCode + " cannot be printed: " + CString(e.what()));
        removeWorkingFiles();
    } catch (CException* e) {
        Error("The forms of task " + taskCode + " cannot be printed: " + GetErrorStringFromException(e));
        e->Delete();
        removeWorkingFiles();
    }
    return result;
}

}  // namespace vosk::procpayroll::quarterly
