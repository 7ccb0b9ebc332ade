// CEPaycheck::ApplyAutoPays: the lines paid or taken on every check without being entered, the
// company's automatic posts first, then the employee's automatic pays in force on the check date.
// A record whose check-attribute filter is empty applies to every check; otherwise only to checks
// of exactly that pay type. The lines are added again on every call.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLines.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
using vosk::paycheck::PutText;
using vosk::paycheck::QueryAs;
using vosk::paycheck::TextOf;
using vosk::paycheck::ValueOf;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;

HRESULT CEPaycheck::ApplyAutoPays() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CSingleLock lock(&EntitySync, TRUE);
    return links::Guard([&]() -> HRESULT {
        PaycheckPtr self = GetPaycheckPtr();
        BSTR raw = nullptr;
        links::Check(self->get_CheckAttributes(&raw));
        CString attributes = vosk::paycheck::Text(_bstr_t(raw, false));
        auto matches = [&](const CString& filter) { return filter.IsEmpty() || filter == attributes; };

        // The company's automatic posts.
        CollectionPtr posts = links::AsCollection(links::LateCall(GetCompany(), "AutoPosts"));
        if (!posts) _com_issue_error(E_POINTER);
        LONG count = 0;
        links::Check(posts->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            links::Check(posts->get_ItemByIx(i, &item));
            EntityPtr post(item, false);
            if (!post) _com_issue_error(E_POINTER);
            if (!matches(lines::RecordText(post, "CheckAttributes"))) continue;
            DetailPtr line = AddDetail(lines::RecordText(post, "Det"), lines::RecordText(post, "DetCode"),
                                       links::AsDouble(links::LateCall(post, "Hours")),
                                       links::AsDouble(links::LateCall(post, "Amount")));
            links::Check(line->put_rate(0.0));
        }

        // The employee's automatic pays in force on the check date (both ends included).
        DATE checkDate = 0;
        links::Check(self->get_checkDate(&checkDate));
        _com_ptr_t<IKVTEmployee> employee = QueryAs<IKVTEmployee>(GetEmployee(), IID_IKVTEmployee);
        if (!employee) _com_issue_error(E_NOINTERFACE);
        IKVTCollection* list = nullptr;
        links::Check(employee->get_AutoPays(&list));
        CollectionPtr pays(list, false);
        if (!pays) _com_issue_error(E_POINTER);
        links::Check(pays->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            links::Check(pays->get_ItemByIx(i, &item));
            _com_ptr_t<IKVTEAutoPay> pay = QueryAs<IKVTEAutoPay>(EntityPtr(item, false), IID_IKVTEAutoPay);
            if (!pay) _com_issue_error(E_NOINTERFACE);
            using R = IKVTEAutoPay;
            if (ValueOf(pay.GetInterfacePtr(), &R::get_startDate) > checkDate) continue;
            if (checkDate > ValueOf(pay.GetInterfacePtr(), &R::get_endDate)) continue;
            if (!matches(TextOf(pay.GetInterfacePtr(), &R::get_defaultCheckAttributes))) continue;
            R* p = pay.GetInterfacePtr();
            DetailPtr line = AddDetail(TextOf(p, &R::get_det), TextOf(p, &R::get_detCode), ValueOf(p, &R::get_hours),
                                       ValueOf(p, &R::get_amount));
            links::Check(line->put_rate(ValueOf(p, &R::get_rate)));
            PutText(line, &IKVTEPaycheckDetail::put_rateCode, TextOf(p, &R::get_rateCode));
            PutText(line, &IKVTEPaycheckDetail::put_tcode1, TextOf(p, &R::get_otc1));
            PutText(line, &IKVTEPaycheckDetail::put_tcode2, TextOf(p, &R::get_otc2));
            PutText(line, &IKVTEPaycheckDetail::put_tcode3, TextOf(p, &R::get_otc3));
            PutText(line, &IKVTEPaycheckDetail::put_tcode4, TextOf(p, &R::get_otc4));
            PutText(line, &IKVTEPaycheckDetail::put_cc1, TextOf(p, &R::get_cc1));
            PutText(line, &IKVTEPaycheckDetail::put_cc2, TextOf(p, &R::get_cc2));
            PutText(line, &IKVTEPaycheckDetail::put_cc3, TextOf(p, &R::get_cc3));
            PutText(line, &IKVTEPaycheckDetail::put_cc4, TextOf(p, &R::get_cc4));
            PutText(line, &IKVTEPaycheckDetail::put_cc5, TextOf(p, &R::get_cc5));
            PutText(line, &IKVTEPaycheckDetail::put_jobCode, TextOf(p, &R::get_jobCode));
        }
        return S_OK;
    });
}
