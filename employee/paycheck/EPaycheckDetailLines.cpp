// The one way the calculation makes detail lines: AddDetail checks the kind and code against the
// company's codes, appends an empty line and sets its kind, code, hours (4 places) and amount
// (2 places); CopyDetail makes such a line from another and copies the rest of its fields.
#include <typeinfo>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/EPaycheckDetail.h"
#include "employee/paycheck/EPaycheckDetailsCollection.h"
#include "employee/paycheck/PaycheckLineReads.h"
#include "employee/runtime/OwnClass.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"

using vosk::paycheck::EntityPtr;
using vosk::paycheck::QueryAs;
namespace links = vosk::paysetup;

namespace {

// One field of a line copied through its own property pair, so the line's class rules apply.
template <class T>
void CopyField(IKVTEPaycheckDetail* from, IKVTEPaycheckDetail* to, HRESULT (IKVTEPaycheckDetail::*get)(T*),
               HRESULT (IKVTEPaycheckDetail::*put)(T)) {
    T value{};
    links::Check((from->*get)(&value));
    links::Check((to->*put)(value));
}

void CopyText(IKVTEPaycheckDetail* from, IKVTEPaycheckDetail* to, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*),
              HRESULT (IKVTEPaycheckDetail::*put)(BSTR)) {
    BSTR raw = nullptr;
    links::Check((from->*get)(&raw));
    _bstr_t value(raw, false);
    links::Check((to->*put)(value));
}

// The progid a paycheck's list of lines names its items by.
constexpr char kDetailProgId[] = "VoskEmployee.EPaycheckDetail";

// A new line of `details`, the paycheck's own list of lines of this server under `paycheck`, made
// as the list's NewItem makes one (in the list's mode, the owner as parent, started empty with the
// owner's fields and the defaults, then added) with the object made here instead of through its
// class's activation by name. Null, with nothing added, for any other list, and where a step
// fails: the caller then asks the list, which makes the line (or reports the failure) as it
// always has.
EntityPtr NewOwnLine(IKVTCollection* details, CKVTEntityBase* paycheck) {
    if (!details || typeid(*details) != typeid(CComObject<CEPaycheckDetailsCollection>)) return nullptr;
    auto* list = static_cast<CComObject<CEPaycheckDetailsCollection>*>(details);
    // Owned by the paycheck asking, which is alive: the list's owner has not been released.
    IKVTEntity* owner = list->m_pOwner;
    if (!owner || vosk::voskole::EntityPart(owner) != paycheck ||
        !vosk::employee::IsOwnClass<kDetailProgId, CLSID_EPaycheckDetail>(list->m_strClassId))
        return nullptr;
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CComObject<CEPaycheckDetail>* object = nullptr;
    if (FAILED(CComObject<CEPaycheckDetail>::CreateInstance(&object))) return nullptr;
    IKVTEntity* raw = nullptr;
    // The interface its activation hands out; the object goes with the last reference.
    if (FAILED(object->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&raw))) || !raw) {
        delete object;
        return nullptr;
    }
    EntityPtr line(raw, false);
    HRESULT hr = line->put_Mode(list->m_nMode);
    if (SUCCEEDED(hr)) {
        vosk::voskole::SetUpAtStart(vosk::voskole::EntityPart(line));
        hr = line->put_ParentNoAddRef(owner);
        vosk::voskole::SetUpAtStart(nullptr);
    }
    if (SUCCEEDED(hr)) hr = line->InitEmpty();
    if (FAILED(hr)) return nullptr;
    try {
        hr = list->ImplAdd(line);
    } catch (const _com_error&) {
        hr = E_FAIL;
    } catch (CException* e) {
        e->Delete();
        hr = E_FAIL;
    }
    return SUCCEEDED(hr) ? line : EntityPtr();
}

}  // namespace

CEPaycheck::DetailPtr CEPaycheck::NewDetailLine(const CString& det, const CString& detCode, double hours,
                                                double amount) {
    CollectionPtr details = GetDetailItems();
    EntityPtr entity = NewOwnLine(details, this);
    if (!entity) {
        IKVTEntity* raw = nullptr;
        links::Check(details->NewItem(&raw));
        entity = EntityPtr(raw, false);
    }
    DetailPtr line = QueryAs<IKVTEPaycheckDetail>(entity, IID_IKVTEPaycheckDetail);
    if (!line) _com_issue_error(E_NOINTERFACE);
    hours = ::round(hours, 4);
    amount = ::round(amount, 2);
    // A line gets its identity now, not only when it is stored: payee and deposit lines are linked
    // to each other by identity before the paycheck is saved.
    const CString identity = CreateGuid();
    // A line of this module takes the five fields at once; any other through its properties.
    auto* own = vosk::paycheck::linereads::OwnLine(entity.GetInterfacePtr());
    HRESULT started = own ? own->StartLine(det, detCode, hours, amount, identity) : S_FALSE;
    links::Check(started);
    if (started == S_OK) return line;
    links::Check(line->put_det(_bstr_t(static_cast<const char*>(det))));
    links::Check(line->put_detCode(_bstr_t(static_cast<const char*>(detCode))));
    links::Check(line->put_hours(hours));
    links::Check(line->put_amount(amount));
    links::Check(line->put_Field(_bstr_t("GUIDFIELD"), _bstr_t(identity)));
    return line;
}

CEPaycheck::DetailPtr CEPaycheck::AddDetail(CString det, CString detCode, double hours, double amount) {
    ValidateDetCode(det, detCode, TRUE);
    return NewDetailLine(det, detCode, hours, amount);
}

CEPaycheck::DetailPtr CEPaycheck::CopyDetail(IKVTEPaycheckDetail* source) {
    if (!source) _com_issue_error(E_POINTER);
    CSingleLock lock(&EntitySync, TRUE);
    auto text = [&](HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
        BSTR raw = nullptr;
        links::Check((source->*get)(&raw));
        return vosk::paycheck::Text(_bstr_t(raw, false));
    };
    double hours = 0, amount = 0;
    links::Check(source->get_hours(&hours));
    links::Check(source->get_amount(&amount));
    DetailPtr copy = AddDetail(text(&IKVTEPaycheckDetail::get_det), text(&IKVTEPaycheckDetail::get_detCode), hours,
                               amount);
    using D = IKVTEPaycheckDetail;
    CopyText(source, copy, &D::get_TransType, &D::put_TransType);
    CopyField<double>(source, copy, &D::get_rate, &D::put_rate);
    CopyText(source, copy, &D::get_rateCode, &D::put_rateCode);
    CopyText(source, copy, &D::get_tcode1, &D::put_tcode1);
    CopyText(source, copy, &D::get_tcode2, &D::put_tcode2);
    CopyText(source, copy, &D::get_tcode3, &D::put_tcode3);
    CopyText(source, copy, &D::get_tcode4, &D::put_tcode4);
    CopyField<DATE>(source, copy, &D::get_beginDate, &D::put_beginDate);
    CopyField<DATE>(source, copy, &D::get_endDate, &D::put_endDate);
    CopyText(source, copy, &D::get_shift, &D::put_shift);
    CopyText(source, copy, &D::get_wcc, &D::put_wcc);
    CopyText(source, copy, &D::get_cc1, &D::put_cc1);
    CopyText(source, copy, &D::get_cc2, &D::put_cc2);
    CopyText(source, copy, &D::get_cc3, &D::put_cc3);
    CopyText(source, copy, &D::get_cc4, &D::put_cc4);
    CopyText(source, copy, &D::get_cc5, &D::put_cc5);
    CopyText(source, copy, &D::get_jobCode, &D::put_jobCode);
    CopyText(source, copy, &D::get_dirDepTransit, &D::put_dirDepTransit);
    CopyText(source, copy, &D::get_account, &D::put_account);
    CopyText(source, copy, &D::get_agency, &D::put_agency);
    CopyText(source, copy, &D::get_Comment, &D::put_Comment);
    CopyField<LONG>(source, copy, &D::get_agencyProcess, &D::put_agencyProcess);
    return copy;
}

HRESULT CEPaycheck::AddTransaction(BSTR bstrDET, BSTR bstrDETCode, double dHours, double dAmount, LONG* pnIndex) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pnIndex) return E_POINTER;
    CString det = vosk::paycheck::Text(bstrDET);
    CString code = vosk::paycheck::Text(bstrDETCode);
    if (!ValidateDetCode(det, code, FALSE)) {
        CString text;
        text.Format("The call to AddTransaction failed.  The code '%s-%s' does not exist", det.GetString(),
                    code.GetString());
        return Error(E_FAIL, text.GetString(), "");
    }
    CSingleLock lock(&EntitySync, TRUE);
    return links::Guard([&]() -> HRESULT {
        DetailPtr line = NewDetailLine(det, code, dHours, dAmount);
        // The line's position, found from the end where a new line stands.
        CollectionPtr details = GetDetailItems();
        _com_ptr_t<IUnknown> wanted = QueryAs<IUnknown>(line, IID_IUnknown);
        LONG count = 0;
        links::Check(details->get_Count(&count));
        for (LONG i = count - 1; i >= 0; --i) {
            IKVTEntity* raw = nullptr;
            links::Check(details->get_ItemByIx(i, &raw));
            _com_ptr_t<IUnknown> item = QueryAs<IUnknown>(EntityPtr(raw, false), IID_IUnknown);
            if (item && item == wanted) {
                *pnIndex = i;
                return S_OK;
            }
        }
        return E_FAIL;
    });
}
