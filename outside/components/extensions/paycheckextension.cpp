// The paycheck extension. Every paycheck member is reached by name (IDispatch), so the extension
// works with any object that offers the paycheck's members.
#include "outside/components/extensions/paycheckextension.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/dispids.h"
#include "platform/com/variant.h"

namespace vosk::components {

namespace {

// A failed late-bound call: its result and a text naming the member.
struct LateFailure {
    HRESULT hr;
    std::string text;
};

// Calls member `name` of `object` with `args` (in their natural order) and the given flags;
// throws LateFailure on failure.
VARIANT Late(IDispatch* object, const char* name, WORD flags, std::vector<VARIANT> args = {}) {
    if (!object) throw LateFailure{E_POINTER, std::string("No object to read ") + name + " from."};
    HRESULT hr = S_OK;
    const DISPID id = vosk::KeptDispIdOf(object, name, &hr);
    if (FAILED(hr)) throw LateFailure{hr, std::string("The paycheck object has no member ") + name + "."};
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO ei{};
    hr = object->Invoke(id, IID_NULL, 0, flags, &params, flags == DISPATCH_PROPERTYPUT ? nullptr : &result, &ei,
                        nullptr);
    std::string desc = ei.bstrDescription ? BstrToAnsi(ei.bstrDescription) : std::string();
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
    if (FAILED(hr)) {
        VariantClear(&result);
        throw LateFailure{ei.scode && hr == DISP_E_EXCEPTION ? ei.scode : hr,
                          std::string("Failed to use ") + name + (desc.empty() ? "." : ": " + desc)};
    }
    return result;
}

VARIANT Get(IDispatch* object, const char* name, std::vector<VARIANT> args = {}) {
    return Late(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args));
}

VARIANT Arg(double v) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_R8;
    a.dblVal = v;
    return a;
}
VARIANT Arg(LONG v) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_I4;
    a.lVal = v;
    return a;
}
// The BSTR belongs to the caller, which frees it after the call.
VARIANT Arg(BSTR v) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_BSTR;
    a.bstrVal = v;
    return a;
}

double Number(VARIANT v) {
    VARIANT r;
    VariantInit(&r);
    HRESULT hr = VariantChangeType(&r, &v, 0, VT_R8);
    VariantClear(&v);
    if (FAILED(hr)) throw LateFailure{hr, "A paycheck value is not a number."};
    return r.dblVal;
}
std::string Text(VARIANT v) {
    VARIANT r;
    VariantInit(&r);
    HRESULT hr = VariantChangeType(&r, &v, 0, VT_BSTR);
    VariantClear(&v);
    if (FAILED(hr)) return std::string();
    std::string s = BstrToAnsi(r.bstrVal);
    VariantClear(&r);
    return s;
}
IDispatch* Object(VARIANT v) {
    if (v.vt != VT_DISPATCH || !v.pdispVal) {
        VariantClear(&v);
        throw LateFailure{E_POINTER, "A paycheck member gave no object."};
    }
    return v.pdispVal;  // the reference passes to the caller
}
// A flag a paycheck line may not have: 0 then.
double FlagOr0(IDispatch* line, const char* name) {
    try {
        return Number(Get(line, name));
    } catch (const LateFailure&) {
        return 0;
    }
}
void Put(IDispatch* object, const char* name, VARIANT value) {
    VARIANT r = Late(object, name, DISPATCH_PROPERTYPUT, {value});
    VariantClear(&r);
}
void PutText(IDispatch* object, const char* name, const std::string& text) {
    BSTR b = AnsiBstr(text);
    try {
        Put(object, name, Arg(b));
    } catch (...) {
        SysFreeString(b);
        throw;
    }
    SysFreeString(b);
}

// Writes a warning to the progress object, when there is one; a failing progress object is not
// the paycheck's failure.
void Warn(IDispatch* progress, const std::string& text) {
    if (!progress) return;
    BSTR b = AnsiBstr(text);
    try {
        VARIANT r = Late(progress, "AddWarning", DISPATCH_METHOD, {Arg(b)});
        VariantClear(&r);
    } catch (const LateFailure&) {
    }
    SysFreeString(b);
}

std::string Money(double v) {
    return fmt(v, 2).GetString();
}

// Whether a line's (det, detCode) is one of the usage code's: a code group of the company when
// `group` is set, else the det letter and code the usage code spells.
struct UsageCode {
    IDispatch* group = nullptr;
    std::string det, code;
    ~UsageCode() {
        if (group) group->Release();
    }
    bool Covers(const std::string& lineDet, const std::string& lineCode) const {
        if (group) {
            BSTR d = AnsiBstr(lineDet), c = AnsiBstr(lineCode);
            double in = 0;
            try {
                in = Number(Get(group, "IsCodeInGroup", {Arg(d), Arg(c)}));
            } catch (...) {
                SysFreeString(d);
                SysFreeString(c);
                throw;
            }
            SysFreeString(d);
            SysFreeString(c);
            return in != 0;
        }
        return strcasecmp(lineDet.c_str(), det.c_str()) == 0 && strcasecmp(lineCode.c_str(), code.c_str()) == 0;
    }
};

// The code group of the paycheck's company named `usage`, or null when there is none.
IDispatch* FindCodeGroup(IDispatch* paycheck, const std::string& usage) {
    std::string co;
    BSTR field = AnsiBstr("co");
    try {
        co = Text(Get(paycheck, "Field", {Arg(field)}));
    } catch (const LateFailure&) {
    }
    SysFreeString(field);
    if (co.empty()) return nullptr;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(u"VoskCompany.Company", &clsid))) return nullptr;
    IKVTEntity* company = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&company))))
        return nullptr;
    IDispatch* group = nullptr;
    BSTR id = AnsiBstr(co);
    if (company->Load(id, 0) == S_OK) {
        try {
            IDispatch* groups = Object(Get(company, "CodeGroups"));
            BSTR key = AnsiBstr(usage);
            try {
                group = Object(Get(groups, "ItemByKey", {Arg(key)}));
            } catch (const LateFailure&) {
                group = nullptr;
            }
            SysFreeString(key);
            groups->Release();
        } catch (const LateFailure&) {
        }
    }
    SetErrorInfo(0, nullptr);
    SysFreeString(id);
    company->Release();
    return group;
}

}  // namespace

namespace {
// Publishes a failure as the thread's error information of an extension class and answers hr.
HRESULT ReportFailure(const CLSID& clsid, const IID& iid, HRESULT hr, const std::string& text) {
    BSTR d = AnsiBstr(text);
    vosk::atl::ReportError(clsid, d ? d : u"", 0, nullptr, iid, hr);
    SysFreeString(d);
    return hr;
}
}  // namespace

HRESULT CEPaycheckExtension::Fail(HRESULT hr, const std::string& text) {
    return ReportFailure(CLSID_EPaycheckExtension, IID_IKVTEPaycheckExtension, hr, text);
}

HRESULT CEPaycheckExtension::HandleNegativePaycheck(IDispatch* pPaycheck, IDispatch* pProgress) {
    if (!pPaycheck) return Fail(E_POINTER, "No paycheck was given.");
    IDispatch* details = nullptr;
    try {
        double net = Number(Get(pPaycheck, "NetPay"));
        if (round(net, 2) >= 0) return S_OK;
        details = Object(Get(pPaycheck, "Details"));
        LONG count = static_cast<LONG>(Number(Get(details, "Count")));
        for (LONG i = count - 1; i >= 0 && round(net, 2) < 0; --i) {
            IDispatch* line = Object(Get(details, "ItemByIx", {Arg(i)}));
            try {
                bool candidate = strcasecmp(Text(Get(line, "det")).c_str(), "D") == 0 &&
                                 FlagOr0(line, "IsDropped") == 0 && FlagOr0(line, "IsDirDep") == 0 &&
                                 FlagOr0(line, "IsEmployer") == 0 && FlagOr0(line, "IsMemo") == 0;
                double amount = candidate ? Number(Get(line, "amount")) : 0;
                if (candidate && amount > 0) {
                    Put(line, "IsDropped", Arg(static_cast<LONG>(1)));
                    net += amount;
                    Warn(pProgress, "Deduction " + Text(Get(line, "detCode")) + " of " + Money(amount) +
                                        " was not taken: the net pay would be below zero.");
                }
            } catch (...) {
                line->Release();
                throw;
            }
            line->Release();
        }
        details->Release();
        details = nullptr;
        if (round(net, 2) < 0)
            Warn(pProgress, "The net pay stays below zero (" + Money(net) + ") with every deduction dropped.");
        return S_OK;
    } catch (const LateFailure& f) {
        if (details) details->Release();
        return Fail(f.hr, "Unable to settle the negative paycheck. " + f.text);
    }
}

HRESULT CEPaycheckExtension::AdjustAccrualUsage(IDispatch* pPaycheck, BSTR usageCode, double unpaidHours,
                                                double unpaidDollars, SHORT dollarsFlag, BSTR unpaidEarnCode,
                                                BSTR description) {
    if (!pPaycheck) return Fail(E_POINTER, "No paycheck was given.");
    std::string usage = BstrToAnsi(usageCode), unpaid = BstrToAnsi(unpaidEarnCode);
    std::string comment = BstrToAnsi(description);
    if (usage.empty()) return Fail(E_INVALIDARG, "No usage code was given.");
    if (unpaid.empty()) return Fail(E_INVALIDARG, "No unpaid earning code was given.");
    bool dollars = dollarsFlag != 0;
    double remaining = dollars ? unpaidDollars : unpaidHours;
    if (round(remaining, 4) <= 0) return S_OK;

    UsageCode code;
    code.group = FindCodeGroup(pPaycheck, usage);
    if (!code.group) {
        code.det = usage.substr(0, 1);
        code.code = usage.substr(1);
    }
    IDispatch* details = nullptr;
    std::vector<IDispatch*> lines;
    auto release = [&] {
        for (IDispatch* l : lines) l->Release();
        lines.clear();
        if (details) details->Release();
        details = nullptr;
    };
    try {
        details = Object(Get(pPaycheck, "Details"));
        LONG count = static_cast<LONG>(Number(Get(details, "Count")));
        // The usage lines, last first, and what they hold; nothing changes unless they hold all
        // of the unpaid usage.
        double available = 0;
        for (LONG i = count - 1; i >= 0; --i) {
            IDispatch* line = Object(Get(details, "ItemByIx", {Arg(i)}));
            double held = 0;
            try {
                if (FlagOr0(line, "IsDropped") == 0 && code.Covers(Text(Get(line, "det")), Text(Get(line, "detCode"))))
                    held = Number(Get(line, dollars ? "amount" : "hours"));
            } catch (...) {
                line->Release();
                throw;
            }
            if (held <= 0) {
                line->Release();
                continue;
            }
            available += held;
            lines.push_back(line);
        }
        if (round(available - remaining, 4) < 0) {
            release();
            return Fail(E_FAIL, "The paycheck's lines of " + usage + " hold less than the unpaid usage to move (" +
                                    (dollars ? Money(remaining) : std::string(fmt(remaining, 4).GetString())) + ").");
        }
        for (IDispatch* line : lines) {
            if (round(remaining, 4) <= 0) break;
            double hours = Number(Get(line, "hours")), amount = Number(Get(line, "amount"));
            double rate = FlagOr0(line, "rate");
            double takeHours, takeDollars;
            if (dollars) {
                takeDollars = round(std::min(remaining, amount), 2);
                takeHours = amount != 0 ? round(hours * takeDollars / amount, 4) : 0;
                remaining -= takeDollars;
            } else {
                takeHours = round(std::min(remaining, hours), 4);
                takeDollars = hours != 0 ? round(amount * takeHours / hours, 2) : 0;
                remaining -= takeHours;
            }
            Put(line, "hours", Arg(round(hours - takeHours, 4)));
            Put(line, "amount", Arg(round(amount - takeDollars, 2)));
            // The unpaid line: the time and its value under the unpaid earning code.
            // The index of the new line is the method's result (a paycheck that answers none has
            // added it last).
            LONG index = -1;
            BSTR det = AnsiBstr("E"), ecode = AnsiBstr(unpaid);
            try {
                VARIANT r = Late(pPaycheck, "AddTransaction", DISPATCH_METHOD,
                                 {Arg(det), Arg(ecode), Arg(takeHours), Arg(takeDollars)});
                if (r.vt != VT_EMPTY && r.vt != VT_NULL) index = static_cast<LONG>(Number(r));
                VariantClear(&r);
            } catch (...) {
                SysFreeString(det);
                SysFreeString(ecode);
                throw;
            }
            SysFreeString(det);
            SysFreeString(ecode);
            if (index < 0) index = static_cast<LONG>(Number(Get(details, "Count"))) - 1;
            IDispatch* added = Object(Get(details, "ItemByIx", {Arg(index)}));
            try {
                if (rate != 0) Put(added, "rate", Arg(rate));
                PutText(added, "Comment", comment);
            } catch (...) {
                added->Release();
                throw;
            }
            added->Release();
        }
        release();
        return S_OK;
    } catch (const LateFailure& f) {
        release();
        return Fail(f.hr, "Unable to move the unpaid usage of " + usage + " to " + unpaid + ". " + f.text);
    }
}

// ------------------------------------------------------------------------------ accrual extension

HRESULT CEAccrExtension::Fail(HRESULT hr, const std::string& text) {
    return ReportFailure(CLSID_EAccrExtension, IID_IKVTEAccrExtension, hr, text);
}

HRESULT CEAccrExtension::WriteEligibilityLog(IDispatch* pAccrual, IDispatch* pCalendar) {
    if (!pAccrual || !pCalendar) return Fail(E_POINTER, "The eligibility log needs the accrual and the calendar entry.");
    try {
        std::string id = Text(Get(pAccrual, "ID")), bcode = Text(Get(pAccrual, "bcode"));
        BSTR column = AnsiBstr("co");
        std::string co;
        try {
            co = Text(Get(pAccrual, "Field", {Arg(column)}));
        } catch (...) {
            SysFreeString(column);
            throw;
        }
        SysFreeString(column);
        std::string calendarId = Text(Get(pCalendar, "calendarId"));
        std::string dsn = Text(Get(pAccrual, "DSN"));
        auto trimmed = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        if (trimmed(id).empty() || trimmed(bcode).empty() || trimmed(co).empty())
            return Fail(E_INVALIDARG, "The accrual names no company, employee or accrual code; no eligibility is logged.");
        if (trimmed(calendarId).empty())
            return Fail(E_INVALIDARG, "The calendar entry has no identifier; no eligibility is logged.");
        if (dsn.empty()) dsn = "Vosk";
        const std::string match = "co = " + SqlText(co) + " AND id = " + SqlText(id) +
                                  " AND calendarId = " + SqlText(calendarId) + " AND bcode = " + SqlText(bcode);
        vosk::voskole::Database(CString(dsn.c_str()))
            .ExecuteSQL(("IF NOT EXISTS (SELECT 1 FROM EEmployeeEligibilityLog WHERE " + match +
                         ") INSERT INTO EEmployeeEligibilityLog (co, id, calendarId, bcode, logged) VALUES (" +
                         SqlText(co) + ", " + SqlText(id) + ", " + SqlText(calendarId) + ", " + SqlText(bcode) +
                         ", getdate())")
                            .c_str());
    } catch (const LateFailure& f) {
        return Fail(FAILED(f.hr) ? f.hr : E_FAIL, f.text);
    } catch (CException* e) {
        std::string text = "Database error.";
        if (auto* dbe = dynamic_cast<CDBException*>(e)) text = dbe->m_strError.GetString();
        e->Delete();
        return Fail(E_FAIL, "Unable to write the eligibility log: " + text);
    }
    return S_OK;
}

HRESULT CEAccrExtension::ComputeProbation(IDispatch* pAccrual, DATE serviceDate, LONG* pStatus) {
    if (!pStatus) return E_POINTER;
    if (!pAccrual) return Fail(E_POINTER, "The probation needs the accrual.");
    try {
        IDispatch* code = Object(Get(pAccrual, "CAccr"));
        std::string basis;
        double period = 0;
        try {
            basis = Text(Get(code, "probationBasis"));
            period = Number(Get(code, "probationPeriod"));
        } catch (...) {
            code->Release();
            throw;
        }
        code->Release();
        if (basis != "Months")
            return Fail(E_INVALIDARG, "The probation basis '" + basis + "' is not one the accrual extension knows.");
        VARIANT losValue = Get(pAccrual, "lengthOfService");
        double los = losValue.vt == VT_DATE ? losValue.date : 0;
        VariantClear(&losValue);
        if (los < 2) {  // no length-of-service date of its own: the employee's hire date
            IDispatch* employee = Object(Get(pAccrual, "Employee"));
            VARIANT hire;
            try {
                hire = Get(employee, "hireDate");
            } catch (...) {
                employee->Release();
                throw;
            }
            employee->Release();
            los = hire.vt == VT_DATE ? hire.date : 0;
            VariantClear(&hire);
        }
        if (los < 2 || serviceDate < 2)
            return Fail(E_INVALIDARG, "The probation in months needs a length-of-service date and a service date.");
        auto parts = [](double d, int& y, int& m, int& day) {
            std::string c = vosk::sql::OleToCanonicalDate(std::floor(d));
            y = std::atoi(c.substr(0, 4).c_str());
            m = std::atoi(c.substr(5, 2).c_str());
            day = std::atoi(c.substr(8, 2).c_str());
        };
        int y1, m1, d1, y2, m2, d2;
        parts(los, y1, m1, d1);
        parts(serviceDate, y2, m2, d2);
        int months = (y2 - y1) * 12 + (m2 - m1) - (d2 < d1 ? 1 : 0);
        std::string status = Text(Get(pAccrual, "itemStatus"));
        std::string next = status;
        if (status != "A") next = months < period ? "P" : "A";
        if (next != status) {
            BSTR text = AnsiBstr(next);
            try {
                Put(pAccrual, "itemStatus", Arg(text));
            } catch (...) {
                SysFreeString(text);
                throw;
            }
            SysFreeString(text);
        }
        *pStatus = next == "P" ? 1 : (next == "A" && status != "A") ? 2 : 0;
    } catch (const LateFailure& f) {
        return Fail(FAILED(f.hr) ? f.hr : E_FAIL, f.text);
    }
    return S_OK;
}

HRESULT CEAccrExtension::ApplyBalanceLimits(IDispatch* pAccrual, double* pHours, double* pDollars, IDispatch* pChart,
                                            double dollarsPerHour, IDispatch* pProgress) {
    if (!pHours || !pDollars) return E_POINTER;
    if (!pAccrual) return Fail(E_POINTER, "The balance limit needs the accrual.");
    try {
        double limit = Number(Get(pAccrual, "BalanceMaxOverride"));
        if (limit == 0 && pChart) limit = Number(Get(pChart, "maxBalance"));
        if (limit <= 0) return S_OK;
        IDispatch* code = Object(Get(pAccrual, "CAccr"));
        double dollarBased = 0;
        try {
            dollarBased = Number(Get(code, "dollarBased"));
        } catch (...) {
            code->Release();
            throw;
        }
        code->Release();
        const bool dollars = dollarBased != 0;
        const double balance = dollars ? Number(Get(pAccrual, "availableDollars")) +
                                             Number(Get(pAccrual, "probationDollars")) +
                                             Number(Get(pAccrual, "BankedAvailableDollars"))
                                       : Number(Get(pAccrual, "availableHours")) +
                                             Number(Get(pAccrual, "probationHours")) +
                                             Number(Get(pAccrual, "BankedAvailableHours"));
        const double room = balance < limit ? limit - balance : 0;
        double& accrued = dollars ? *pDollars : *pHours;
        if (accrued <= room) return S_OK;
        const double reduction = accrued - room;
        accrued = room;
        if (dollars) {
            if (dollarsPerHour != 0) *pHours = ::round(room / dollarsPerHour, 6);
        } else {
            *pDollars = ::round(room * dollarsPerHour, 6);
        }
        if (pProgress) {
            char line[160];
            std::snprintf(line, sizeof line, "Balance limit of %f reached - accrual reduced by %f", limit, reduction);
            // The line informs; a progress object that cannot take it does not undo the limit.
            BSTR text = AnsiBstr(line);
            try {
                VARIANT r = Late(pProgress, "UpdateInfo", DISPATCH_METHOD, {Arg(text)});
                VariantClear(&r);
            } catch (const LateFailure&) {
            }
            SysFreeString(text);
        }
    } catch (const LateFailure& f) {
        return Fail(FAILED(f.hr) ? f.hr : E_FAIL, f.text);
    }
    return S_OK;
}

}  // namespace vosk::components
