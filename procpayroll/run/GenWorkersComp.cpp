#include "procpayroll/run/GenWorkersComp.h"

#include "procpayroll/run/CalendarEntry.h"

using namespace vosk::procpayroll;

namespace {

// The rate's factors after the rate itself, in the procedure's order.
constexpr const char* kFactors[6] = {"expRate", "rate3", "rate4", "rate5", "rate6", "rate7"};

}  // namespace

CString CGenWorkersComp::CallText(const RateCall& c) {
    // The two spellings differ in their blanks as well as in the last argument.
    const char* format = c.premiumCode.IsEmpty()
                             ? "KVT_CalcAndGenWorkersComp '%s',  '%s',  '%s', '%f', '%f', '%f', '%f', '%f', '%f', "
                               "'%f', '%i', '1' "
                             : "KVT_CalcAndGenWorkersComp '%s', '%s', '%s', '%f', '%f', '%f', '%f', '%f', '%f', '%f', "
                               "'%i', '0' ";
    CString sql;
    sql.Format(format, static_cast<const char*>(SqlEscape(c.calendarId)), static_cast<const char*>(SqlEscape(c.wcc)),
               static_cast<const char*>(SqlEscape(c.state)), c.rate, c.factors[0], c.factors[1], c.factors[2], c.factors[3],
               c.factors[4], c.factors[5], static_cast<int>(c.allocationFlag));
    return sql;
}

void CGenWorkersComp::Run(ProcessorFrame& frame) {
    frame.Start("Processing Workers Comp");
    const CPropertiesBlock& props = frame.Properties();
    CString calendarId = props.GetValue("CalendarId");
    CString onlyClass = props.GetValue("wcc");
    if (calendarId.IsEmpty()) {
        frame.Error("CalendarId must be specified");
        frame.Fail();
        return;
    }
    frame.Title("Calendar ID = " + calendarId);
    IDispatchPtr company = frame.CompanyOrFail();
    if (!company) return;
    IDispatchPtr calendar = CalendarEntryOrFail(frame, company, calendarId);
    if (!calendar) return;

    try {
        // An empty employee under the company answers the company's start-date option.
        IDispatchPtr employee("VoskEmployee.Employee");
        Put(Use(employee), "Parent", _variant_t(company.GetInterfacePtr()));
        CString option = FieldText(company, "workCompStartDateOption");
        DATE effective = Date(employee, "RateOptionsStartDate", {Var(""), Var(""), Var(option)});

        IDispatchPtr classes = Object(company, "WorkCompClasses");
        LONG classCount = Long(Use(classes), "Count");
        for (LONG i = 0; i < classCount; ++i) {
            IDispatchPtr wcClass = Object(classes, "ItemByIx", {_variant_t(i)});
            if (!onlyClass.IsEmpty() && FieldText(Use(wcClass), "wcc") != onlyClass) continue;
            IDispatchPtr rates = Object(wcClass, "Rates");
            LONG rateCount = Long(Use(rates), "Count");
            for (LONG j = 0; j < rateCount; ++j) {
                IDispatchPtr rate = Object(rates, "ItemByIx", {_variant_t(j)});
                if (Long(Use(rate), "IsActive", {_variant_t(effective, VT_DATE)}) == 0) continue;
                RateCall call;
                call.calendarId = calendarId;
                for (int f = 0; f < 6; ++f) {
                    // A factor of 0 means "no adjustment"; the rate object (never saved) keeps the 1.
                    if (FieldDouble(rate, kFactors[f]) == 0.0) SetField(rate, kFactors[f], _variant_t(1.0));
                    call.factors[f] = FieldDouble(rate, kFactors[f]);
                }
                call.wcc = FieldText(rate, "wcc");
                call.state = FieldText(rate, "state");
                call.rate = FieldDouble(rate, "rate");
                call.allocationFlag = FieldLong(rate, "allocationFlag");
                call.premiumCode = FieldText(rate, "premiumCode");
                try {
                    auto manager = frame.OpenDatabase();
                    manager->GetDatabase()->ExecuteSQLBatches(CallText(call));
                } catch (CDBException* e) {
                    CString text = GetErrorStringFromException(e);
                    e->Delete();
                    frame.Error(text);
                }
            }
        }
    } catch (const _com_error& e) {
        // A record that cannot be read ends the step as failed, with the error's own text.
        frame.Error(GetErrorStringFromException(e));
        frame.Fail();
        return;
    }
    frame.End();
}

VOSK_OBJECT_ROW(CLSID_GenWorkersComp, CGenWorkersComp);
