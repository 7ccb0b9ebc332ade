#include "employee/paycheck/PaycheckLineReads.h"

#include <typeinfo>

#include "employee/paycheck/EPaycheckDetail.h"
#include "employee/paycheck/PaycheckLinks.h"
#include "outside/voskole/fieldreads.h"
#include "platform/com/bstr.h"

namespace vosk::paycheck::linereads {

namespace links = vosk::paysetup;

namespace {

using D = IKVTEPaycheckDetail;
using Site = vosk::voskole::FieldSite;

// The framework part of a plain line object of this server, whose reads of these fields are the
// framework's own; null for any other object (a class derived from it could read them its own
// way), which is read through its interface.
CKVTEntityBase* Own(IKVTEPaycheckDetail* line) {
    if (!line || typeid(*line) != typeid(CComObject<CEPaycheckDetail>)) return nullptr;
    return static_cast<CComObject<CEPaycheckDetail>*>(line);
}

// Each getter of a stored column beside its column, the most read first (a read walks the list).
// None of them is a field the line computes ("detAndCode", "description"): the line reads these
// as stored.
template <class T>
struct Column {
    HRESULT (D::*get)(T*);
    Site site;
};

const Column<BSTR> kTexts[] = {
    {&D::get_det, Site("det")},         {&D::get_detCode, Site("detCode")},
    {&D::get_wcc, Site("wcc")},         {&D::get_rateCode, Site("rateCode")},
    {&D::get_cc1, Site("cc1")},         {&D::get_cc2, Site("cc2")},
    {&D::get_cc3, Site("cc3")},         {&D::get_cc4, Site("cc4")},
    {&D::get_cc5, Site("cc5")},         {&D::get_jobCode, Site("jobCode")},
    {&D::get_shift, Site("shift")},     {&D::get_TransType, Site("TransType")},
    {&D::get_Comment, Site("comment")}, {&D::get_account, Site("account")},
    {&D::get_relatedGuidfield, Site("relatedGuidfield")},
    {&D::get_tcode1, Site("tcode1")},   {&D::get_tcode2, Site("tcode2")},
    {&D::get_tcode3, Site("tcode3")},   {&D::get_tcode4, Site("tcode4")},
    {&D::get_Trans, Site("Trans")},     {&D::get_agency, Site("agency")},
};
const Column<double> kNumbers[] = {
    {&D::get_amount, Site("amount")},
    {&D::get_hours, Site("hours")},
    {&D::get_rate, Site("rate")},
};
const Column<DATE> kDates[] = {
    {&D::get_beginDate, Site("beginDate")},
    {&D::get_endDate, Site("endDate")},
};

template <class T, std::size_t N>
const Site* SiteOf(const Column<T> (&columns)[N], HRESULT (D::*get)(T*)) {
    for (const Column<T>& c : columns)
        if (c.get == get) return &c.site;
    return nullptr;
}

}  // namespace

CString Text(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*)) {
    if (CKVTEntityBase* own = Own(line))
        if (const Site* site = SiteOf(kTexts, get)) {
            CString text;
            links::Check(vosk::voskole::ReadFieldText(*own, *site, &text));
            return text;
        }
    if (!line) _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    links::Check((line->*get)(&raw));
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

void Texts(IKVTEPaycheckDetail* line, const TextGetter* gets, std::size_t count, CString* out) {
    CKVTEntityBase* own = Own(line);
    for (std::size_t i = 0; i < count; ++i) {
        if (own)
            if (const Site* site = SiteOf(kTexts, gets[i])) {
                links::Check(vosk::voskole::ReadFieldText(*own, *site, &out[i]));
                continue;
            }
        out[i] = Text(line, gets[i]);
    }
}

bool TextIs(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(BSTR*), std::string_view ascii) {
    if (CKVTEntityBase* own = Own(line))
        if (const Site* site = SiteOf(kTexts, get)) {
            bool same = false;
            const HRESULT hr = vosk::voskole::FieldTextIs(*own, *site, ascii, &same);
            links::Check(hr);
            if (hr == S_OK) return same;
        }
    if (!line) _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    links::Check((line->*get)(&raw));
    const std::u16string_view text = vosk::BstrView(raw);
    bool same = text.size() == ascii.size();
    for (std::size_t i = 0; same && i < text.size(); ++i)
        same = text[i] == static_cast<unsigned char>(ascii[i]);
    SysFreeString(raw);
    return same;
}

double Number(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(double*)) {
    if (CKVTEntityBase* own = Own(line))
        if (const Site* site = SiteOf(kNumbers, get)) {
            double v = 0;
            links::Check(vosk::voskole::ReadFieldDouble(*own, *site, &v));
            return v;
        }
    if (!line) _com_issue_error(E_POINTER);
    double v = 0;
    links::Check((line->*get)(&v));
    return v;
}

DATE Date(IKVTEPaycheckDetail* line, HRESULT (IKVTEPaycheckDetail::*get)(DATE*)) {
    if (CKVTEntityBase* own = Own(line))
        if (const Site* site = SiteOf(kDates, get)) {
            double v = 0;
            links::Check(vosk::voskole::ReadFieldDate(*own, *site, &v));
            return v;
        }
    if (!line) _com_issue_error(E_POINTER);
    DATE v = 0;
    links::Check((line->*get)(&v));
    return v;
}

}  // namespace vosk::paycheck::linereads
