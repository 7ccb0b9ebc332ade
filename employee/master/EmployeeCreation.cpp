#include "employee/master/EmployeeCreation.h"

#include <mutex>
#include <utility>

#include "employee/paysetup/PaySetupLinks.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "outside/kvtmisc/sqlformat.h"
#include "outside/voskole/internal.h"
#include "platform/com/comdef.h"

namespace vosk::employee::creation {

using vosk::paysetup::AsCollection;
using vosk::paysetup::AsEntity;
using vosk::paysetup::AsLong;
using vosk::paysetup::AsText;
using vosk::paysetup::Check;
using vosk::paysetup::EntityPtr;
using vosk::paysetup::LateCall;

SsnSpellings SpellSsn(const char* ssn) {
    CString plain(ssn ? ssn : "");
    plain.Remove('-');
    std::string p(plain.GetString());
    auto part = [&](std::size_t from, std::size_t count) {
        return from < p.size() ? p.substr(from, count) : std::string();
    };
    std::string hyphenated = part(0, 3) + "-" + part(3, 2) + "-" + part(5, std::string::npos);
    return {plain, CString(hyphenated.c_str())};
}

CString DuplicateSsnQuery(const SsnSpellings& ssn, const char* co, const char* taxForm, bool family,
                          const char* parentCo) {
    CString sql = "SELECT co, id, lastName, firstName FROM EInfo WHERE ssn IN (";
    sql += AddQuotesAndCleanup(ssn.plain) + "," + AddQuotesAndCleanup(ssn.hyphenated);
    sql += ") \tAND ( \t(co = " + AddQuotesAndCleanup(co) + " AND taxForm = " + AddQuotesAndCleanup(taxForm) +
           ") ";
    if (!family) return sql + ")";
    return sql + "\tOR co IN ( \t\tSELECT co \t\tFROM CInfo \t\tWHERE parentCompany = " +
           AddQuotesAndCleanup(parentCo) + "))";
}

CString MaritalStatusFromFilingStatus(const char* fitwStatus) {
    if (fitwStatus && fitwStatus[0] == 'M') return "M";
    if (fitwStatus && fitwStatus[0] == 'S') return "S";
    return "";
}

bool NewHireReportable(IKVTEntity* company, IKVTEntity* system) {
    bool reportable = true;
    try {
        DATE today = static_cast<DATE>(vosk::paysetup::AsDouble(LateCall(company, "CurrentDate")));
        auto services = AsCollection(LateCall(company, "Services"));
        if (!services) return reportable;
        IKVTEntity* item = nullptr;
        Check(services->get_ItemByKeyDate(_bstr_t("NewHire"), today, &item));
        EntityPtr service(item, false);
        if (!service) return reportable;
        CPropertiesBlock options(AsText(LateCall(service, "options")).GetString(), 10, 0, 1);
        CString code = options.GetValue("newhireSetupCode");
        CString type = AsText(LateCall(service, "serviceType"));
        type.MakeLower();
        if (code.IsEmpty() || type != "full") return reportable;

        IDispatch* found = nullptr;
        Check(system->GetEntity(_bstr_t("VoskSystem.SNewHireSetup"), _bstr_t(code.GetString()), 0, &found));
        EntityPtr setup(static_cast<IKVTEntity*>(found), false);
        LONG isNew = 0;
        Check(setup->get_IsNewObject(&isNew));
        if (isNew) {
            reportable = false;
            return reportable;
        }
        CString state = AsText(LateCall(setup, "state"));
        if (state.IsEmpty()) return reportable;
        CString filter =
            "state=" + AddQuotesAndCleanup(state) + " and startDate <= getdate() and endDate >= getdate()";
        auto rules = AsCollection(
            LateCall(system, "NewHireStateRules", {_variant_t(filter.GetString()), _variant_t("")}));
        if (!rules) return reportable;
        IKVTEntity* first = nullptr;
        Check(rules->get_ItemByIx(0, &first));
        EntityPtr rule(first, false);
        reportable = AsLong(LateCall(rule, "reportable")) != 0;
    } catch (const _com_error&) {
    } catch (CException* e) {
        e->Delete();
    }
    return reportable;
}

// ------------------------------------------------------------------------------ transaction

// ------------------------------------------------------------------------------ failure point

namespace {
std::mutex g_pointLock;
HireFailurePoint& Point() {
    static HireFailurePoint point;
    return point;
}
}  // namespace

HireFailurePoint SetHireFailurePointForTesting(HireFailurePoint point) {
    std::lock_guard<std::mutex> lock(g_pointLock);
    return std::exchange(Point(), std::move(point));
}

HRESULT HireFailureAt(HireStep step) {
    HireFailurePoint point;
    {
        std::lock_guard<std::mutex> lock(g_pointLock);
        point = Point();
    }
    return point ? point(step) : S_OK;
}

}  // namespace vosk::employee::creation
