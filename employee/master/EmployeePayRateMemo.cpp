// The pay-rate change memo: a few sentences telling an employee what changed in the pay set-up
// between two paychecks (base pay rate or salary, new deductions, automatic pays and earnings,
// withholding settings). It only reads the employee's child collections.
#include <functional>
#include <new>

#include "employee/master/Employee.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "platform/com/bstr.h"

namespace {

using vosk::paysetup::Check;

// The memo being written and the sentence counter that decides what follows each sentence: every
// third appended sentence ends a line, the others end with a blank.
class Memo {
public:
    // The rate sentence opens the memo; the first sentence after it already ends a line.
    void SetRateSentence(const CString& sentence) {
        text_ = sentence;
        counter_ = 2;
    }
    void Append(const CString& sentence) {
        text_ += sentence;
        if (counter_ == 2) {
            text_ += "\n";
            counter_ = 0;
        } else {
            ++counter_;
            text_ += " ";
        }
    }
    const CString& Text() const { return text_; }

private:
    CString text_;
    int counter_ = 0;
};

CString Take(BSTR b) {
    CString text(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return text;
}

template <class Itf>
_com_ptr_t<Itf> As(IKVTEntity* item, const IID& iid) {
    if (!item) _com_issue_error(E_POINTER);
    _com_ptr_t<Itf> p;
    Check(item->QueryInterface(iid, reinterpret_cast<void**>(&p)));
    return p;
}

template <class Itf>
CString TextOf(Itf* p, HRESULT (Itf::*get)(BSTR*)) {
    BSTR b = nullptr;
    Check((p->*get)(&b));
    return Take(b);
}

template <class Itf, class T>
T ValueOf(Itf* p, HRESULT (Itf::*get)(T*)) {
    T v{};
    Check((p->*get)(&v));
    return v;
}

// The record of `code` in force on `date` in `records`; raises _com_error when there is none.
_com_ptr_t<IKVTEntity> InForce(IKVTCollection* records, const CString& code, DATE date) {
    _com_ptr_t<IKVTEntity> item;
    Check(records->get_ItemByKeyDate(_bstr_t(code.GetString()), date, &item));
    if (!item) _com_issue_error(E_POINTER);
    return item;
}

// One of the employee's collections; raises _com_error when it cannot be had.
_com_ptr_t<IKVTCollection> Records(CEmployee& e, HRESULT (CEmployee::*get)(IKVTCollection**)) {
    _com_ptr_t<IKVTCollection> records;
    Check((e.*get)(&records));
    if (!records) _com_issue_error(E_POINTER);
    return records;
}

// Calls `visit` for each record of the collection, in its order.
void ForEach(IKVTCollection* records, const std::function<void(IKVTEntity*)>& visit) {
    LONG count = 0;
    Check(records->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        _com_ptr_t<IKVTEntity> item;
        Check(records->get_ItemByIx(i, &item));
        visit(item);
    }
}

// A record counts as new between the two checks when it started after the previous check and is
// in force by the current one; a record that starts later still is not active yet.
bool StartedBetween(DATE start, DATE previousCheckDate, DATE currentCheckDate) {
    return start > previousCheckDate && start <= currentCheckDate;
}

// Runs one step of the memo: a COM error ends the step, keeping what it appended so far.
template <class F>
void Step(F&& step) {
    try {
        step();
    } catch (const _com_error&) {
    }
}

// The amount sentence that replaces a "now active" sentence when the record follows one of the
// same code that ended before the current check with another amount.
CString AmountChanged(const CString& name, double before, double after) {
    CString s;
    s.Format("%s amount changed from %.2f to %.2f. ", name.GetString(), before, after);
    return s;
}

}  // namespace

HRESULT CEmployee::get_PayRateChangeMemo(DATE currentCheckDate, DATE previousCheckDate, LONG bRateChanges,
                                         LONG bDeductionChanges, LONG bAutoPayChanges, LONG bW4Changes,
                                         BSTR* rateMemo) {
    if (!rateMemo) return E_POINTER;
    try {
        Memo memo;

        if (bRateChanges)
            Step([&] {
                _com_ptr_t<IKVTCollection> rates = Records(*this, &CEmployee::get_Rates);
                _com_ptr_t<IKVTEntity> now = InForce(rates, "Base", currentCheckDate);
                _com_ptr_t<IKVTEntity> before = InForce(rates, "Base", previousCheckDate);
                if (now.GetInterfacePtr() == before.GetInterfacePtr()) return;
                auto nowRate = As<IKVTERate>(now, IID_IKVTERate);
                auto beforeRate = As<IKVTERate>(before, IID_IKVTERate);
                BSTR kind = nullptr;
                Check(get_autoPay(&kind));
                bool hourly = Take(kind) == "Hours";
                auto get = hourly ? &IKVTERate::get_rate : &IKVTERate::get_Salary;
                double was = ValueOf(beforeRate.GetInterfacePtr(), get);
                double is = ValueOf(nowRate.GetInterfacePtr(), get);
                if (was == is) return;
                CString s;
                if (hourly)
                    s.Format("Your %s changed from %f to %f. ", "pay rate", was, is);
                else
                    s.Format("Your %s changed from %.2f to %.2f. ", "salary", was, is);
                memo.SetRateSentence(s);
            });

        if (bDeductionChanges)
            Step([&] {
                _com_ptr_t<IKVTCollection> deductions = Records(*this, &CEmployee::get_Deductions);
                ForEach(deductions, [&](IKVTEntity* item) {
                    auto ded = As<IKVTEDed>(item, IID_IKVTEDed);
                    if (!StartedBetween(ValueOf(ded.GetInterfacePtr(), &IKVTEDed::get_startDate),
                                        previousCheckDate, currentCheckDate))
                        return;
                    CString code = TextOf(ded.GetInterfacePtr(), &IKVTEDed::get_dcode);
                    CString sentence;
                    sentence.Format("Deduction %s is now active. ", code.GetString());
                    Step([&] {
                        auto before =
                            As<IKVTEDed>(InForce(deductions, code, previousCheckDate), IID_IKVTEDed);
                        double was = ValueOf(before.GetInterfacePtr(), &IKVTEDed::get_rate);
                        double is = ValueOf(ded.GetInterfacePtr(), &IKVTEDed::get_rate);
                        if (ValueOf(before.GetInterfacePtr(), &IKVTEDed::get_endDate) < currentCheckDate &&
                            was != is)
                            sentence = AmountChanged(code, was, is);
                    });
                    memo.Append(sentence);
                });
            });

        if (bAutoPayChanges) {
            Step([&] {
                _com_ptr_t<IKVTCollection> pays = Records(*this, &CEmployee::get_AutoPays);
                ForEach(pays, [&](IKVTEntity* item) {
                    auto pay = As<IKVTEAutoPay>(item, IID_IKVTEAutoPay);
                    if (!StartedBetween(ValueOf(pay.GetInterfacePtr(), &IKVTEAutoPay::get_startDate),
                                        previousCheckDate, currentCheckDate))
                        return;
                    CString det = TextOf(pay.GetInterfacePtr(), &IKVTEAutoPay::get_det);
                    CString code = TextOf(pay.GetInterfacePtr(), &IKVTEAutoPay::get_detCode);
                    CString name = det + "-" + code;
                    CString sentence;
                    sentence.Format("Auto Pay %s is now active. ", name.GetString());
                    Step([&] {
                        auto before =
                            As<IKVTEAutoPay>(InForce(pays, code, previousCheckDate), IID_IKVTEAutoPay);
                        double was = ValueOf(before.GetInterfacePtr(), &IKVTEAutoPay::get_amount);
                        double is = ValueOf(pay.GetInterfacePtr(), &IKVTEAutoPay::get_amount);
                        if (ValueOf(before.GetInterfacePtr(), &IKVTEAutoPay::get_endDate) <
                                currentCheckDate &&
                            TextOf(before.GetInterfacePtr(), &IKVTEAutoPay::get_det) == det && was != is)
                            sentence = AmountChanged(name, was, is);
                    });
                    memo.Append(sentence);
                });
            });
            Step([&] {
                _com_ptr_t<IKVTCollection> earnings = Records(*this, &CEmployee::get_FringeBenefits);
                ForEach(earnings, [&](IKVTEntity* item) {
                    auto earning = As<IKVTEFringe>(item, IID_IKVTEFringe);
                    if (!StartedBetween(ValueOf(earning.GetInterfacePtr(), &IKVTEFringe::get_startDate),
                                        previousCheckDate, currentCheckDate))
                        return;
                    CString code = TextOf(earning.GetInterfacePtr(), &IKVTEFringe::get_ecode);
                    CString sentence;
                    sentence.Format("Earning %s is now active. ", code.GetString());
                    Step([&] {
                        auto before =
                            As<IKVTEFringe>(InForce(earnings, code, previousCheckDate), IID_IKVTEFringe);
                        double was = ValueOf(before.GetInterfacePtr(), &IKVTEFringe::get_amount);
                        double is = ValueOf(earning.GetInterfacePtr(), &IKVTEFringe::get_amount);
                        if (ValueOf(before.GetInterfacePtr(), &IKVTEFringe::get_endDate) < currentCheckDate &&
                            was != is)
                            sentence = AmountChanged(code, was, is);
                    });
                    memo.Append(sentence);
                });
            });
        }

        if (bW4Changes)
            Step([&] {
                _com_ptr_t<IKVTCollection> taxes = Records(*this, &CEmployee::get_Taxes);
                ForEach(taxes, [&](IKVTEntity* item) {
                    auto tax = As<IKVTETax>(item, IID_IKVTETax);
                    if (!StartedBetween(ValueOf(tax.GetInterfacePtr(), &IKVTETax::get_startDate),
                                        previousCheckDate, currentCheckDate))
                        return;
                    // Only federal and state withholding carry W-4 settings.
                    if (!ValueOf(tax.GetInterfacePtr(), &IKVTETax::get_IsFederalWithholding) &&
                        !ValueOf(tax.GetInterfacePtr(), &IKVTETax::get_IsStateWithholding))
                        return;
                    CString code = TextOf(tax.GetInterfacePtr(), &IKVTETax::get_tcode);
                    CString status = TextOf(tax.GetInterfacePtr(), &IKVTETax::get_filingStatus);
                    double exemptions = ValueOf(tax.GetInterfacePtr(), &IKVTETax::get_exemptions);
                    CString sentence;
                    sentence.Format("Tax %s is now active (%s%.0f). ", code.GetString(), status.GetString(),
                                    exemptions);
                    Step([&] {
                        auto before = As<IKVTETax>(InForce(taxes, code, previousCheckDate), IID_IKVTETax);
                        CString wasStatus = TextOf(before.GetInterfacePtr(), &IKVTETax::get_filingStatus);
                        double wasExemptions = ValueOf(before.GetInterfacePtr(), &IKVTETax::get_exemptions);
                        if (ValueOf(before.GetInterfacePtr(), &IKVTETax::get_endDate) < currentCheckDate &&
                            (wasStatus != status || wasExemptions != exemptions))
                            sentence.Format("%s W4 Status changed from %s-%.0f to %s-%.0f. ",
                                            code.GetString(), wasStatus.GetString(), wasExemptions,
                                            status.GetString(), exemptions);
                    });
                    memo.Append(sentence);
                });
            });

        *rateMemo = vosk::AllocBstrFromAnsi(memo.Text().GetString());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
