// CEPaycheck::SetupPaycheck: a new entry paycheck of an employee for one batch of a payroll calendar.
#include "employee/paycheck/EPaycheck.h"

using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

_bstr_t Bstr(const CString& text) {
    return _bstr_t(text.GetString());
}

}  // namespace

HRESULT CEPaycheck::SetupPaycheck(IKVTEmployee* pEE, IKVTEntity* pCalendar, IKVTEntity* pBatch,
                                  IKVTEPaycheckCollection* pPaychecks) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pEE || !pCalendar || !pBatch) return E_POINTER;
    try {
        PaycheckPtr self = GetPaycheckPtr();
        EntityPtr employee = QueryAs<IKVTEntity>(pEE, IID_IKVTEntity);
        if (!employee) _com_issue_error(E_NOINTERFACE);
        links::Check(self->put_Parent(employee));
        links::Check(self->put_Mode(PaycheckCalculateModeEntry));
        links::Check(self->put_calendarId(Bstr(links::AsText(links::LateCall(pCalendar, "calendarId")))));
        links::Check(self->put_checkDate(links::AsDouble(links::LateCall(pCalendar, "CheckDate"))));
        links::Check(self->put_beginDate(links::AsDouble(links::LateCall(pBatch, "PeriodBegin"))));
        links::Check(self->put_endDate(links::AsDouble(links::LateCall(pBatch, "PeriodEnd"))));
        links::Check(self->put_batch(Bstr(links::AsText(links::LateCall(pBatch, "batch")))));
        // The employee's cost centres, each through its own setter.
        auto centre = [&](const char* name) { return Bstr(links::AsText(links::LateCall(employee, name))); };
        links::Check(self->put_cc1(centre("cc1")));
        links::Check(self->put_cc2(centre("cc2")));
        links::Check(self->put_cc3(centre("cc3")));
        links::Check(self->put_cc4(centre("cc4")));
        links::Check(self->put_cc5(centre("cc5")));
        // A batch record without a check-attribute setting gives ordinary checks.
        CString attributes;
        if (links::LateHas(pBatch, "CheckAttributes")) attributes = links::AsText(links::LateCall(pBatch, "CheckAttributes"));
        links::Check(self->put_CheckAttributes(Bstr(attributes)));
        links::Check(self->put_calcFlag(_bstr_t("U")));
        LONG largest = 0;
        if (pPaychecks) {
            LONG count = 0;
            links::Check(pPaychecks->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                IKVTEntity* raw = nullptr;
                links::Check(pPaychecks->get_ItemByIx(i, &raw));
                PaycheckPtr other = QueryAs<IKVTEPaycheck>(EntityPtr(raw, false), IID_IKVTEPaycheck);
                if (!other) _com_issue_error(E_NOINTERFACE);
                LONG order = 0;
                links::Check(other->get_calcOrder(&order));
                if (order > largest) largest = order;
            }
        }
        links::Check(self->put_calcOrder(largest + 1));
        // The automatic posts come with their own stage; their result does not stop the set-up.
        self->ApplyAutoPays();
        return S_OK;
    } catch (const _com_error& e) {
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    }
}
