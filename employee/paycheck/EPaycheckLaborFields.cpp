// The default shift and workers' compensation class of an earning line, from its job and the
// cost centres of levels 1 to 5 (the line's code, else the employee's), checked against the
// company's records.
#include "employee/paycheck/EPaycheckEarnings.h"
#include "outside/kvtmisc/dates.h"

using namespace vosk::paycheck::earn;
using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
namespace links = vosk::paysetup;

namespace {

CString EmployeeCostCentre(IKVTEntity* employee, int level) {
    CString name;
    name.Format("cc%d", level);
    return TextOf(employee, name);
}

CString Caption(IKVTEntity* company, int level) {
    return links::AsText(links::LateCall(company, "CostCenterCaption", {_variant_t(static_cast<LONG>(level))}));
}

// The first level, from 1 up, whose company record of the line's (else the employee's) code gives
// a non-empty `member`; empty when none does. An unknown code is reported and raised.
CString FromLevels(CEPaycheck& paycheck, IKVTEPaycheckDetail* line, const char* member, IKVTProgress* sink) {
    EntityPtr company = paycheck.GetCompany();
    CString code;
    for (int level = 1; level <= 5; ++level) {
        try {
            if (Caption(company, level).IsEmpty()) continue;
            code = LineCostCentre(line, level);
            if (code.IsEmpty()) code = EmployeeCostCentre(paycheck.GetEmployee(), level);
            if (code.IsEmpty()) continue;
            CollectionPtr records = CollectionOf(company, "Departments", {_variant_t(static_cast<LONG>(level))});
            EntityPtr record = ItemByKey(records, code);
            CString value = TextOf(record, member);
            if (!value.IsEmpty()) return value;
        } catch (const _com_error&) {
            CString caption;
            try {
                caption = Caption(company, level);
            } catch (const _com_error&) {
            }
            CString tail;
            tail.Format("(cc%d) column is invalid", level);
            AddError(sink, "The value '" + code + "' in the " + caption + tail);
            throw;
        }
    }
    return CString();
}

}  // namespace

CString CEPaycheck::LookupDetailShift(IKVTEPaycheckDetail* line) {
    if (Det(line) != "E") return CString();
    CString job = Get(line, &IKVTEPaycheckDetail::get_jobCode);
    _com_ptr_t<IKVTProgress> sink = Sink();
    if (!job.IsEmpty()) {
        try {
            EntityPtr record = ItemByKey(CollectionOf(GetCompany(), "Jobs"), job);
            CString shift = TextOf(record, "defaultShift");
            if (!shift.IsEmpty()) return shift;
        } catch (const _com_error&) {
            AddError(sink, "The 'Job Code' value '" + job + "' is invalid");
            throw;
        }
    }
    return FromLevels(*this, line, "defaultShift", sink);
}

CString CEPaycheck::LookupDetailWcc(IKVTEPaycheckDetail* line) {
    if (Det(line) != "E") return CString();
    CString wcc = FromLevels(*this, line, "wcc", Sink());
    if (!wcc.IsEmpty()) return wcc;
    return TextOf(GetEmployee(), "wcc");
}

// ------------------------------------------------------------------------------ fields from rates

namespace {

const char* const kLaborFields[7] = {"shift", "jobCode", "cc1", "cc2", "cc3", "cc4", "cc5"};

CString LineField(IKVTEPaycheckDetail* line, const char* name) {
    _com_ptr_t<IKVTEntity> entity = vosk::paycheck::QueryAs<IKVTEntity>(line, IID_IKVTEntity);
    if (!entity) _com_issue_error(E_NOINTERFACE);
    BSTR raw = nullptr;
    links::Check(entity->get_Field(_bstr_t(name), &raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

void SetLineField(IKVTEPaycheckDetail* line, int index, const CString& value) {
    using D = IKVTEPaycheckDetail;
    HRESULT (D::*puts[7])(BSTR) = {&D::put_shift, &D::put_jobCode, &D::put_cc1, &D::put_cc2,
                                   &D::put_cc3,   &D::put_cc4,     &D::put_cc5};
    Put(line, puts[index], value);
}

}  // namespace

HRESULT CEPaycheck::UpdatePaycheckDetailFields(IDispatch* pEPaycheckDetail, IDispatch* pRate) {
    try {
        DetailPtr line = vosk::paycheck::QueryAs<IKVTEPaycheckDetail>(pEPaycheckDetail, IID_IKVTEPaycheckDetail);
        if (!line) return E_FAIL;
        if (Det(line) != "E") return S_OK;
        CollectionPtr rates = vosk::paycheck::QueryAs<IKVTCollection>(pRate, IID_IKVTCollection);
        EntityPtr company = GetCompany();
        auto rateDate = [&]() -> DATE {
            if (LongOf(company, "RatesByDetailBeginDate") == 1) {
                COleDateTime begin(GetDate(line, &IKVTEPaycheckDetail::get_beginDate));
                if (IsGood(begin)) return begin.m_dt;
            }
            return GetRateStartDate().m_dt;
        };
        if (LongOf(company, "RateCodeFromLaborFields") == 1) {
            CString mine[7], employeeValues[7];
            bool any = false;
            for (int f = 0; f < 7; ++f) {
                mine[f] = LineField(line, kLaborFields[f]);
                any = any || !mine[f].IsEmpty();
            }
            if (!any) return S_OK;
            EntityPtr employee = GetEmployee();
            for (int f = 1; f < 7; ++f) employeeValues[f] = TextOf(employee, kLaborFields[f]);
            // A line that came with a rate code keeps it unless the company lets it be replaced.
            if (LongOf(company, "OverwriteDetailFields") != 1 && !Get(line, &IKVTEPaycheckDetail::get_rateCode).IsEmpty())
                return S_OK;
            if (!rates) return E_FAIL;
            DATE date = rateDate();
            // The record agreeing with the most of the line's fields wins; the earliest on a tie.
            int best = 0;
            CString chosen;
            LONG count = CountOf(rates);
            for (LONG i = 0; i < count; ++i) {
                EntityPtr record = ItemAt(rates, i);
                if (!InForce(record, date)) continue;
                CString theirs[7];
                bool empty = true;
                for (int f = 0; f < 7; ++f) {
                    theirs[f] = TextOf(record, kLaborFields[f]);
                    // The employee's own job and cost centres match any line.
                    if (f > 0 && theirs[f] == employeeValues[f]) theirs[f].Empty();
                    empty = empty && theirs[f].IsEmpty();
                }
                if (empty) continue;
                int score = 0;
                for (int f = 0; f < 7; ++f) {
                    if (theirs[f].IsEmpty() || mine[f].IsEmpty()) continue;
                    if (theirs[f] != mine[f]) {
                        score = 0;
                        break;
                    }
                    ++score;
                }
                CString code = TextOf(record, "rateCode");
                if (score > best && code != "Base") {
                    best = score;
                    chosen = code;
                }
            }
            if (best > 0) Put(line, &IKVTEPaycheckDetail::put_rateCode, chosen);
            return S_OK;
        }
        CString code = Get(line, &IKVTEPaycheckDetail::get_rateCode);
        if (code.IsEmpty()) code = "Base";
        if (!rates) return E_FAIL;
        EntityPtr record = FindByKeyDate(rates, code, rateDate());
        if (!record) return S_OK;
        bool overwrite = LongOf(company, "OverwriteDetailFields") == 1;
        const int order[7] = {1, 0, 2, 3, 4, 5, 6};  // jobCode, shift, cc1 .. cc5
        for (int f : order)
            if (overwrite || LineField(line, kLaborFields[f]).IsEmpty())
                SetLineField(line, f, TextOf(record, kLaborFields[f]));
        return S_OK;
    } catch (const _com_error&) {
        return E_FAIL;
    } catch (CException* e) {
        e->Delete();
        return E_FAIL;
    }
}
