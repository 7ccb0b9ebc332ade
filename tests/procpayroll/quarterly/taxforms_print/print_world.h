// The printing's world: the tax-form engine's stand-ins (taxforms_world.h) with form definitions
// that have print places, a forms folder of its own (soft fonts, macros, pictures), the
// preparer, agent and service level of the signing rules, a job of the job system, and engines
// that never wait between file tries.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/jobs/job.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "procpayroll/quarterly/taxforms/PclToPdf.h"
#include "tests/procpayroll/forms/pcl_reader.h"
#include "tests/procpayroll/forms/pdf_reader.h"
#include "tests/procpayroll/quarterly/taxforms_world.h"

namespace vosk::test::taxprint {

using Texts = std::vector<std::string>;
using vosk::procpayroll::quarterly::CPclFile;

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}
inline void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
inline std::string Esc(const std::string& text) { return "\x1b" + text; }

// A field of a form definition with its print place and rules.
struct FieldSpec {
    FieldSpec(LONG number, std::string expression, LONG x = 0, LONG y = 0, std::string format = "", LONG numeric = 0,
              LONG decimals = 0, LONG printZero = 0, LONG isDate = 0, LONG rotation = 0, double multiplier = 1)
        : number(number), expression(std::move(expression)), x(x), y(y), format(std::move(format)), numeric(numeric),
          decimals(decimals), printZero(printZero), isDate(isDate), rotation(rotation), multiplier(multiplier) {}
    LONG number;
    std::string expression;
    LONG x, y;
    std::string format;
    LONG numeric, decimals, printZero, isDate, rotation;
    double multiplier;
};

class PrintWorld : public taxforms::TaxForms {
protected:
    void SetUp() override {
        TaxForms::SetUp();
        forms = dir + "/forms/";
        agents.Object().Field("Count", _variant_t(LONG(0)));
        system.Child("Agents", agents.get());
        company.Field("AgentCode", _variant_t("AG1")).Field("Name", _variant_t("Test & Sons"));
    }

    // A form definition `code` with its macro files, orientation and fields.
    Fake& PrintDef(const std::string& code, const std::vector<FieldSpec>& fields, const std::string& macro = "",
                   LONG landscape = 0, const std::string& agencyMacro = "") {
        Fake& def = made.New();
        FakeCollection& list = made.NewCollection();
        for (const FieldSpec& s : fields) {
            Fake& f = made.New();
            f.Field("Number", _variant_t(s.number)).Field("Expression", _variant_t(s.expression.c_str()));
            f.Field("NotStored", _variant_t(LONG(1))).Field("X", _variant_t(s.x)).Field("Y", _variant_t(s.y));
            f.Field("Format", _variant_t(s.format.c_str())).Field("IsNumeric", _variant_t(s.numeric));
            f.Field("Decimals", _variant_t(s.decimals)).Field("PrintZero", _variant_t(s.printZero));
            f.Field("IsDate", _variant_t(s.isDate)).Field("Rotation", _variant_t(s.rotation));
            f.Field("Multiplier", _variant_t(s.multiplier));
            list.Add(f);
        }
        def.Field("PageMode", _variant_t(LONG(2))).Field("PageCapacity", _variant_t(LONG(0))).Child("Fields", list.get());
        def.Field("MacroFile", _variant_t(macro.c_str())).Field("AgencyMacroFile", _variant_t(agencyMacro.c_str()));
        def.Field("Landscape", _variant_t(landscape));
        formDefs[code] = &def;
        return def;
    }

    // The preparer "BUREAU" the engines are given, with the signing flags.
    Fake& Preparer(LONG signFull, LONG signOther, LONG hidePart6 = 0, const std::string& signature = "") {
        Fake& p = made.New();
        p.Field("Code", _variant_t("BUREAU")).Field("SignerName", _variant_t("Ann Signer"));
        p.Field("SignerTitle", _variant_t("Owner")).Field("SignerSSN", _variant_t("111-22-3333"));
        p.Field("SignerPhone", _variant_t("555-0100")).Field("SignerPhoneExt", _variant_t("7"));
        p.Field("SignerEmail", _variant_t("ann@bureau.example")).Field("PreparerName", _variant_t("Bureau Inc"));
        p.Field("EIN", _variant_t("98-7654321")).Field("SignatureFile", _variant_t(signature.c_str()));
        p.Field("SignFullServiceReturns", _variant_t(signFull)).Field("SignOtherReturns", _variant_t(signOther));
        p.Field("PreparerCanDiscuss", _variant_t(LONG(1))).Field("DesigneeCanDiscuss", _variant_t(LONG(0)));
        p.Field("DesigneeName", _variant_t("Dee Signee")).Field("DesigneePhone", _variant_t("555-0199"));
        p.Field("DesigneePIN", _variant_t("12345")).Field("HidePart6", _variant_t(hidePart6));
        FakeCollection& details = made.NewCollection("TaxCode");
        Fake& futa = made.New();
        futa.Field("TaxCode", _variant_t("FUTA")).Field("SsnPtin", _variant_t("P01234567"));
        details.Add(futa);
        p.Child("TaxDetails", details.get());
        preparers.Add(p);
        return p;
    }
    // The company's agent "AG1".
    Fake& Agent() {
        Fake& a = made.New();
        a.Field("Code", _variant_t("AG1")).Field("Name", _variant_t("Agent Co")).Field("EIN", _variant_t("12-3456789"));
        a.Field("Address1", _variant_t("1 Main St")).Field("Address2", _variant_t("Suite 2"));
        a.Field("City", _variant_t("Fresno")).Field("State", _variant_t("CA")).Field("Zip", _variant_t("93701"));
        a.Field("Phone", _variant_t("555-0111")).Field("Fax", _variant_t("555-0112"));
        agents.Add(a);
        return a;
    }
    // The company's "Tax" service at `level`.
    void TaxService(const std::string& level) {
        Fake& s = made.New();
        s.Field("serviceCode", _variant_t("Tax")).Field("Level", _variant_t(level.c_str()));
        serviceLevels.Add(s);
    }

    // A page of the page block: its form and its values by field number.
    static std::string Page(const std::string& form, const std::vector<std::pair<std::string, std::string>>& values) {
        CPropertiesBlock page;
        page.SetAt("TaxFormCode", form.c_str());
        for (const auto& [k, v] : values) page.SetAt(k.c_str(), v.c_str());
        return page.Pack().GetString();
    }

    // An engine that does not wait between the tries of a file, with task `key` loaded.
    struct PrintEngine : Engine {
        PrintEngine(IDispatch* system, const std::string& key) : Engine(system) {
            engine->SetSleeper([this](int ms) { waited += ms; });
            Load(key);
        }
        int waited = 0;
    };

    // A job of the job system with the properties (its follow-up jobs are rows of SJob).
    struct Job {
        IKVTSJob* job;
        explicit Job(std::initializer_list<std::pair<const char*, const char*>> props)
            : job(vosk::jobs::NewJob("TST", Block(props))) {}
        ~Job() { job->Release(); }
        IDispatch* get() const { return job; }
    };

    // The files of a folder, by name.
    static Texts FilesIn(const std::string& folder) {
        Texts out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The jobs queued in this home: "class|co|properties".
    static Texts QueuedJobs() {
        Texts out;
        CKVTDatabaseConnectionManager connection("Vosk", "Root");
        CKVTRecordset rs(connection.GetDatabase());
        rs.Open("SELECT jobClass, ISNULL(co, ''), CONVERT(varchar(4000), properties) FROM SJob ORDER BY submitTime, job");
        for (; !rs.IsEOF(); rs.MoveNext()) {
            CString jobClass, co, properties;
            rs.GetFieldValue(short(0), jobClass);
            rs.GetFieldValue(short(1), co);
            rs.GetFieldValue(short(2), properties);
            out.push_back(std::string(jobClass.GetString()) + "|" + co.GetString() + "|" + properties.GetString());
        }
        rs.Close();
        return out;
    }

    std::string forms;
    FakeCollection agents{"Code"};
};

}  // namespace vosk::test::taxprint
