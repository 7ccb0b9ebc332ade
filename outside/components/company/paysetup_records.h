// The company's own pay set-up records (see paysetup.h). Included once, by server.cpp, whose
// object map lists them.
#pragma once

#include <strings.h>

#include <cctype>
#include <cmath>

#include "outside/components/common/banknumbers.h"
#include "outside/components/company/paysetup.h"
#include "outside/kvtmisc/dates.h"

namespace vosk::components {

// Membership is not stored on the group's own record: it sits in CCodeGroupMember, one row per
// company, group, det and detCode, and IsCodeInGroup answers by counting rows there.
class CCCodeGroup : public CRecordEntity<CCCodeGroup, IKVTCCodeGroup>, public CComCoClass<CCCodeGroup, &CLSID_CCodeGroup> {
public:
    // The ProgID in the third argument is the string other classes pass to helpers such as
    // LoadByProgId and RecordOrNew, so renaming one means changing those callers too. The number
    // at the end differs from class to class.
    VOSK_RECORD_CLASS(CCCodeGroup, IKVTCCodeGroup, "VoskCompany.CCodeGroup", 121)
    VOSK_RECORD_TEXT(groupCode, "groupCode")
    VOSK_RECORD_TEXT(description, "description")
    // 1 when the group holds the code (det and code compared without regard to letter case).
    HRESULT IsCodeInGroup(BSTR det, BSTR detCode, LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = 0;
        // Read ahead of the query because both the failure message and the WHERE clause need it.
        std::string group = Text("groupCode");
        // The answer is already 0 here, so a query that throws leaves "not in the group" behind. A
        // count of "3" becomes 1 and a count of "0" stays 0; callers get a flag, not the number of
        // rows.
        return Guarded(this, "Unable to read code group " + group + ".", [&] {
            auto rows = SelectRows(GetDSN().GetString(),
                                  "SELECT COUNT(*) FROM CCodeGroupMember WHERE co = " + SqlText(CompanyCode()) +
                                      " AND groupCode = " + SqlText(group) + " AND det = " +
                                      SqlText(BstrToAnsi(det)) + " AND detCode = " + SqlText(BstrToAnsi(detCode)));
            *pVal = !rows.empty() && std::atoi(rows[0][0].c_str()) > 0 ? 1 : 0;
            return S_OK;
        });
    }
};

// Multiplier and RateFactor are two names for the one multiplier column, so they read the same
// value. A change to that column has to be made under both names.
class CCJob : public CRecordEntity<CCJob, IKVTCJob>, public CComCoClass<CCJob, &CLSID_CJob> {
public:
    VOSK_RECORD_CLASS(CCJob, IKVTCJob, "VoskCompany.CJob", 122)
    VOSK_RECORD_TEXT(jobCode, "jobCode")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_TEXT(rateCode, "rateCode")
    VOSK_RECORD_DOUBLE(RateAdder, "rateAdder")
    VOSK_RECORD_DOUBLE(Multiplier, "multiplier")
    VOSK_RECORD_DOUBLE(RateFactor, "multiplier")
    VOSK_RECORD_TEXT(defaultShift, "defaultShift")
    VOSK_RECORD_TEXT(wcc, "wcc")
    // The job's prevailing-wage set-up; a new one (IsNewObject 1) when the job has none.
    HRESULT get_PrevailingWage(IKVTEntity** pVal) override {
        // The link is by code, not by a stored identifier: the job's jobCode is the key under
        // which its CPWJob record is looked up.
        return RecordOrNew(this, "VoskCompany.CPWJob", Text("jobCode"), pVal);
    }
};

// The prevailing-wage side of a job, reached from CCJob::get_PrevailingWage by jobCode. It carries
// a wcc of its own, separate from the one on the job.
class CCPWJob : public CRecordEntity<CCPWJob, IKVTCPWJob>, public CComCoClass<CCPWJob, &CLSID_CPWJob> {
public:
    VOSK_RECORD_CLASS(CCPWJob, IKVTCPWJob, "VoskCompany.CPWJob", 123)
    VOSK_RECORD_TEXT(jobCode, "jobCode")
    VOSK_RECORD_TEXT(RateGroup, "rateGroup")
    VOSK_RECORD_TEXT(wcc, "wcc")
};

class CCDept : public CRecordEntity<CCDept, IKVTCDept>, public CComCoClass<CCDept, &CLSID_CDept> {
public:
    VOSK_RECORD_CLASS(CCDept, IKVTCDept, "VoskCompany.CDept", 124)
    VOSK_RECORD_LONG(ccLevel, "ccLevel")
    VOSK_RECORD_TEXT(code, "code")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_TEXT(rateCode, "rateCode")
    VOSK_RECORD_TEXT(defaultShift, "defaultShift")
    VOSK_RECORD_TEXT(wcc, "wcc")
};

// As in CCJob, Multiplier and RateFactor both read the multiplier column, while rate and rateAdder
// are columns of their own. The class only exposes these values; it does not combine them into a
// pay rate.
class CCShift : public CRecordEntity<CCShift, IKVTCShift>, public CComCoClass<CCShift, &CLSID_CShift> {
public:
    VOSK_RECORD_CLASS(CCShift, IKVTCShift, "VoskCompany.CShift", 125)
    VOSK_RECORD_TEXT(shift, "shift")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_DOUBLE(RateAdder, "rateAdder")
    VOSK_RECORD_DOUBLE(Multiplier, "multiplier")
    VOSK_RECORD_DOUBLE(RateFactor, "multiplier")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
};

// One row holds the premiums of all coverage levels side by side, each in its own column. Premium
// turns a level's name into a column and reads that column from this row; choosing the right row
// by age and date is left to the caller.
class CCInsPlanRate : public CRecordEntity<CCInsPlanRate, IKVTCInsPlanRate>, public CComCoClass<CCInsPlanRate, &CLSID_CInsPlanRate> {
public:
    VOSK_RECORD_CLASS(CCInsPlanRate, IKVTCInsPlanRate, "VoskCompany.CInsPlanRate", 126)
    VOSK_RECORD_TEXT(icode, "icode")
    VOSK_RECORD_LONG(minAge, "minAge")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_DOUBLE(employee, "employee")
    VOSK_RECORD_DOUBLE(spouse, "spouse")
    VOSK_RECORD_DOUBLE(child, "child")
    VOSK_RECORD_DOUBLE(family, "family")
    VOSK_RECORD_DOUBLE(custom1, "custom1")
    VOSK_RECORD_DOUBLE(custom2, "custom2")
    VOSK_RECORD_DOUBLE(custom3, "custom3")
    VOSK_RECORD_DOUBLE(custom4, "custom4")
    HRESULT Premium(BSTR coverage, double* pVal) override {
        // The result is set to 0 before the level is looked at, so a refused level leaves 0 and
        // not the caller's old value.
        if (!pVal) return E_POINTER;
        *pVal = 0;
        std::string level = BstrToAnsi(coverage);
        // PremiumColumn gives the name of the field to read, or null when it does not know the
        // level. Null must be caught before Number is called, as there would be no field name to
        // pass.
        const char* column = PremiumColumn(level);
        if (!column) return Error(E_INVALIDARG, "Unknown coverage level \"" + level + "\".");
        *pVal = Number(column);
        return S_OK;
    }
};

// The match schedule is stored flat, as ten numbered pairs: matchPercent1 goes with percentOfPay1,
// and so on up to 10. MatchAmount gathers the pairs into two arrays and hands them, with the
// plan's matchMethod, to MatchFor401k, which does the arithmetic.
class CC401kPlan : public CRecordEntity<CC401kPlan, IKVTC401kPlan>, public CComCoClass<CC401kPlan, &CLSID_C401kPlan> {
public:
    VOSK_RECORD_CLASS(CC401kPlan, IKVTC401kPlan, "VoskCompany.C401kPlan", 127)
    VOSK_RECORD_TEXT(matchMethod, "matchMethod")
    VOSK_RECORD_LONG(stopAtLimit, "stopAtLimit")
    VOSK_RECORD_TEXT(matchCode, "matchCode")
    VOSK_RECORD_TEXT(compensationCode, "compensationCode")
    VOSK_RECORD_TEXT(deferralCode, "deferralCode")
    VOSK_RECORD_TEXT(matchAgency, "matchAgency")
    VOSK_RECORD_DOUBLE(MatchPercent1, "matchPercent1")
    VOSK_RECORD_DOUBLE(MatchPercent2, "matchPercent2")
    VOSK_RECORD_DOUBLE(MatchPercent3, "matchPercent3")
    VOSK_RECORD_DOUBLE(MatchPercent4, "matchPercent4")
    VOSK_RECORD_DOUBLE(MatchPercent5, "matchPercent5")
    VOSK_RECORD_DOUBLE(MatchPercent6, "matchPercent6")
    VOSK_RECORD_DOUBLE(MatchPercent7, "matchPercent7")
    VOSK_RECORD_DOUBLE(MatchPercent8, "matchPercent8")
    VOSK_RECORD_DOUBLE(MatchPercent9, "matchPercent9")
    VOSK_RECORD_DOUBLE(MatchPercent10, "matchPercent10")
    VOSK_RECORD_DOUBLE(PercentOfPay1, "percentOfPay1")
    VOSK_RECORD_DOUBLE(PercentOfPay2, "percentOfPay2")
    VOSK_RECORD_DOUBLE(PercentOfPay3, "percentOfPay3")
    VOSK_RECORD_DOUBLE(PercentOfPay4, "percentOfPay4")
    VOSK_RECORD_DOUBLE(PercentOfPay5, "percentOfPay5")
    VOSK_RECORD_DOUBLE(PercentOfPay6, "percentOfPay6")
    VOSK_RECORD_DOUBLE(PercentOfPay7, "percentOfPay7")
    VOSK_RECORD_DOUBLE(PercentOfPay8, "percentOfPay8")
    VOSK_RECORD_DOUBLE(PercentOfPay9, "percentOfPay9")
    VOSK_RECORD_DOUBLE(PercentOfPay10, "percentOfPay10")
    // The employer's match of a deferral on a check paying `pay` of the plan's compensation.
    HRESULT MatchAmount(double deferral, double pay, double* pVal) override {
        if (!pVal) return E_POINTER;
        // The size 10, the loop bound and the number of field pairs above must change together.
        double match[10], ofPay[10];
        // The arrays count from 0 and the fields from 1: i = 0 reads matchPercent1 and
        // percentOfPay1, and i = 9 reads matchPercent10 and percentOfPay10.
        for (int i = 0; i < 10; ++i) {
            // The joined name is a temporary that lives to the end of this statement, long enough
            // for Number to use its c_str(). Keeping that pointer in a variable for later use
            // would leave it dangling.
            match[i] = Number(("matchPercent" + std::to_string(i + 1)).c_str());
            ofPay[i] = Number(("percentOfPay" + std::to_string(i + 1)).c_str());
        }
        *pVal = MatchFor401k(Text("matchMethod"), match, ofPay, deferral, pay);
        return S_OK;
    }
};

// An accrual code and the ways to find its chart lines. get_Chart lists the lines in force today,
// get_ChartAt picks one line for a length of service and a date, and get_ChartForService works out
// that length from a service date and then calls get_ChartAt. The service date itself can come
// from get_ServiceDate.
class CCAccr : public CRecordEntity<CCAccr, IKVTCAccr>, public CComCoClass<CCAccr, &CLSID_CAccr> {
public:
    VOSK_RECORD_CLASS(CCAccr, IKVTCAccr, "VoskCompany.CAccr", 128)
    VOSK_RECORD_TEXT(bcode, "bcode")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(unpaidEarnCode, "unpaidEarnCode")
    VOSK_RECORD_TEXT(usageAction, "usageAction")
    VOSK_RECORD_TEXT(usageCode, "usageCode")
    VOSK_RECORD_LONG(dollars, "dollars")
    VOSK_RECORD_LONG(banking, "banking")
    VOSK_RECORD_TEXT(usageDateBasis, "usageDateBasis")
    VOSK_RECORD_LONG(negativeBalance, "negativeBalance")
    VOSK_RECORD_TEXT(frequency, "frequency")
    VOSK_RECORD_LONG(autoEnroll, "autoEnroll")
    VOSK_RECORD_TEXT(filterName, "filterName")
    VOSK_RECORD_TEXT(serviceOption, "serviceOption")
    HRESULT get_Charts(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CAccrChart", "", pVal);
    }
    // The chart row for a length of service in whole months, in force on a date; none when no
    // row starts at or below that length.
    HRESULT get_ChartAt(LONG serviceMonths, DATE asOf, IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // A negative length is refused as bad input, which keeps it apart from a valid length that
        // simply has no line.
        if (serviceMonths < 0) return Error(E_INVALIDARG, std::string("Invalid LOS Date!"));
        // Sorting by losMonths downwards puts the highest step already reached first, and
        // startDate settles ties in favour of the newest version. With lines at 0, 12 and 60
        // months, a service of 30 leaves 0 and 12, and 12 comes first. Both date bounds are
        // inclusive, and a null endDate means the line has no end. Dropping the sort would leave
        // the choice among the matching lines to the database.
        return LoadOneByProgId(this, "VoskCompany.CAccrChart",
                               "losMonths <= " + std::to_string(serviceMonths) + " AND startDate <= " +
                                   SqlDate(asOf) + " AND (endDate IS NULL OR endDate >= " + SqlDate(asOf) + ")",
                               pVal, "ORDER BY losMonths DESC, startDate DESC");
    }
    // The same asOf date serves twice: it ends the length of service, and it selects the chart
    // version in force.
    HRESULT get_ChartForService(DATE serviceDate, DATE asOf, IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        // A DATE of 0 is what an unset date looks like here, as with lastCheckDate in CCAgency.
        // Let through, it would count service from the end of 1899 and land on a very high step.
        if (serviceDate <= 0) return Error(E_INVALIDARG, std::string("Invalid Service Date!"));
        // Caught here, before the months are counted, so that a service date still in the future
        // gets an error of its own.
        if (asOf < serviceDate) return Error(E_INVALIDARG, std::string("Invalid LOS Date!"));
        return get_ChartAt(WholeMonthsBetween(serviceDate, asOf), asOf, pVal);
    }
    // Two of the fields below are second names for columns already listed above: dollarBased reads
    // dollars, and allowBanking reads banking.
    VOSK_RECORD_LONG(probationPeriod, "probationPeriod")
    VOSK_RECORD_TEXT(probationBasis, "probationBasis")
    VOSK_RECORD_LONG(dollarBased, "dollars")
    VOSK_RECORD_LONG(maxOnBalance, "maxOnBalance")
    VOSK_RECORD_LONG(allowBanking, "banking")
    // The lines of the chart version in force today, fewest months of service first.
    HRESULT get_Chart(IKVTCollection** pVal) override {
        // The whole part of a DATE is the day and the fraction is the time. Rounding down gives
        // midnight, so a line whose endDate is today still counts as in force this afternoon.
        std::string today = SqlDate(std::floor(TODAY().m_dt));
        // The sort runs upwards, the reverse of get_ChartAt, because this returns the whole table
        // for reading from the first step to the last, not a single best line.
        return LoadByProgId(this, "VoskCompany.CAccrChart",
                            "startDate <= " + today + " AND (endDate IS NULL OR endDate >= " + today + ")", pVal,
                            "ORDER BY losMonths, startDate");
    }
    // The date an employee's service counts from: the employee's field that the code's service
    // option names ("HireDate" when it names none).
    HRESULT get_ServiceDate(IDispatch* pEmployee, DATE* pVal) override {
        // The result is zeroed before the employee is examined, so a null or unsuitable object
        // leaves 0 along with the error.
        if (!pVal) return E_POINTER;
        *pVal = 0;
        IKVTEntity* employee = nullptr;
        // The null test has to come first, since the second half calls through the pointer. On
        // success QueryInterface hands over a reference, which is released below once the date has
        // been read.
        if (!pEmployee ||
            FAILED(pEmployee->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&employee))))
            return Error(E_INVALIDARG, std::string("No employee was given."));
        // The option is the name of a field on the employee, not a code to translate, so a new
        // service option works as soon as the employee has a date field of that name.
        std::string option = Text("serviceOption");
        // Filling in the default here also guarantees that option[0] below is a real character.
        if (option.empty()) option = "HireDate";
        // The option is written with a capital and the field without, so "HireDate" becomes
        // "hireDate"; only the first letter changes. The cast to unsigned char is needed because
        // tolower is undefined for negative char values.
        option[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(option[0])));
        BSTR name = AnsiBstr(option);
        // The result is held and not tested at once, so that the string is freed and the employee
        // released on failure as well as on success.
        HRESULT hr = employee->get_FieldDate(name, pVal);
        SysFreeString(name);
        employee->Release();
        // The message quotes the name after its first letter was lowered, which is the field that
        // was actually asked for.
        if (FAILED(hr)) return Error(hr, "The employee has no service date \"" + option + "\".");
        return S_OK;
    }
};

// One step of an accrual chart: from losMonths of service on, within its start and end dates,
// these rates and limits apply. Several columns have two names: losMonths is also monthsOfService,
// accrualRate is rate, maxUsage is maxUsable, maxNegative is MaxNegativeBalance, and carryOver is
// carryOverMaximum.
class CCAccrChart : public CRecordEntity<CCAccrChart, IKVTCAccrChart>, public CComCoClass<CCAccrChart, &CLSID_CAccrChart> {
public:
    // CCAccr names this ProgID in three methods and writes losMonths, startDate and endDate
    // straight into its conditions and sorts, so renaming any of these breaks those lookups
    // without a compile error.
    VOSK_RECORD_CLASS(CCAccrChart, IKVTCAccrChart, "VoskCompany.CAccrChart", 129)
    VOSK_RECORD_TEXT(bcode, "bcode")
    VOSK_RECORD_LONG(losMonths, "losMonths")
    VOSK_RECORD_DOUBLE(accrualRate, "accrualRate")
    VOSK_RECORD_DOUBLE(maxBalance, "maxBalance")
    VOSK_RECORD_DOUBLE(maxUsage, "maxUsage")
    VOSK_RECORD_DOUBLE(maxNegative, "maxNegative")
    VOSK_RECORD_DOUBLE(MaxNegativeBalance, "maxNegative")
    VOSK_RECORD_DOUBLE(carryOver, "carryOver")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_LONG(monthsOfService, "losMonths")
    VOSK_RECORD_DOUBLE(maxUsable, "maxUsage")
    VOSK_RECORD_DOUBLE(rate, "accrualRate")
    VOSK_RECORD_DOUBLE(carryOverMaximum, "carryOver")
    VOSK_RECORD_DOUBLE(perHours, "perHours")
    VOSK_RECORD_DOUBLE(maxAccrued, "maxAccrued")
};

// Prevailing-wage choices, with the switches held as LONG values. The class stores them and opens
// the fringe and rate group lists, but applies none of them itself.
class CCPWSetup : public CRecordEntity<CCPWSetup, IKVTCPWSetup>, public CComCoClass<CCPWSetup, &CLSID_CPWSetup> {
public:
    VOSK_RECORD_CLASS(CCPWSetup, IKVTCPWSetup, "VoskCompany.CPWSetup", 130)
    VOSK_RECORD_LONG(AllJobs, "allJobs")
    VOSK_RECORD_TEXT(DefaultRateGroup, "defaultRateGroup")
    VOSK_RECORD_LONG(MatchClassification, "matchClassification")
    VOSK_RECORD_LONG(MatchPosition, "matchPosition")
    VOSK_RECORD_LONG(MatchCostCenters, "matchCostCenters")
    VOSK_RECORD_LONG(PayHigherRate, "payHigherRate")
    VOSK_RECORD_LONG(PostFringeRate, "postFringeRate")
    HRESULT get_Fringes(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CPWFringe", "", pVal);
    }
    HRESULT get_RateGroups(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CPWRateGroup", "", pVal);
    }
};

// The rateGroup code is what the other prevailing-wage records refer to: CCPWRate and CCPWJob
// carry it under the same name, and CCPWSetup holds one as its default.
class CCPWRateGroup : public CRecordEntity<CCPWRateGroup, IKVTCPWRateGroup>, public CComCoClass<CCPWRateGroup, &CLSID_CPWRateGroup> {
public:
    VOSK_RECORD_CLASS(CCPWRateGroup, IKVTCPWRateGroup, "VoskCompany.CPWRateGroup", 131)
    VOSK_RECORD_TEXT(rateGroup, "rateGroup")
    VOSK_RECORD_TEXT(description, "description")
    HRESULT get_Rates(IKVTCollection** pVal) override {
        return LoadByProgId(this, "VoskCompany.CPWRate", "", pVal);
    }
};

// The rate together with the values that qualify it: earning code, shift, classification, cc1 to
// cc5 and the dates. No matching is done here; the record only supplies the values to compare.
class CCPWRate : public CRecordEntity<CCPWRate, IKVTCPWRate>, public CComCoClass<CCPWRate, &CLSID_CPWRate> {
public:
    VOSK_RECORD_CLASS(CCPWRate, IKVTCPWRate, "VoskCompany.CPWRate", 132)
    VOSK_RECORD_TEXT(rateGroup, "rateGroup")
    VOSK_RECORD_TEXT(ecode, "ecode")
    VOSK_RECORD_TEXT(shift, "shift")
    VOSK_RECORD_TEXT(classification, "classification")
    VOSK_RECORD_TEXT(cc1, "cc1")
    VOSK_RECORD_TEXT(cc2, "cc2")
    VOSK_RECORD_TEXT(cc3, "cc3")
    VOSK_RECORD_TEXT(cc4, "cc4")
    VOSK_RECORD_TEXT(cc5, "cc5")
    VOSK_RECORD_DOUBLE(rate, "rate")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
};

// Method, amount and code come in three sets numbered 1 to 3, next to a separate setup amount with
// its own switch. Nothing here computes a fringe.
class CCPWFringe : public CRecordEntity<CCPWFringe, IKVTCPWFringe>, public CComCoClass<CCPWFringe, &CLSID_CPWFringe> {
public:
    VOSK_RECORD_CLASS(CCPWFringe, IKVTCPWFringe, "VoskCompany.CPWFringe", 133)
    VOSK_RECORD_LONG(FringeNumber, "fringeNumber")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(FringeType, "fringeType")
    VOSK_RECORD_TEXT(CashCode, "cashCode")
    VOSK_RECORD_TEXT(FundCode, "fundCode")
    VOSK_RECORD_DOUBLE(SetupAmount, "setupAmount")
    VOSK_RECORD_LONG(UseSetupAmount, "useSetupAmount")
    VOSK_RECORD_LONG(AllowEmployeeAmount, "allowEmployeeAmount")
    VOSK_RECORD_TEXT(Method1, "method1")
    VOSK_RECORD_TEXT(Method2, "method2")
    VOSK_RECORD_TEXT(Method3, "method3")
    VOSK_RECORD_DOUBLE(Amount1, "amount1")
    VOSK_RECORD_DOUBLE(Amount2, "amount2")
    VOSK_RECORD_DOUBLE(Amount3, "amount3")
    VOSK_RECORD_TEXT(Code1, "code1")
    VOSK_RECORD_TEXT(Code2, "code2")
    VOSK_RECORD_TEXT(Code3, "code3")
};

class CCWorkComp : public CRecordEntity<CCWorkComp, IKVTCWorkComp>, public CComCoClass<CCWorkComp, &CLSID_CWorkComp> {
public:
    VOSK_RECORD_CLASS(CCWorkComp, IKVTCWorkComp, "VoskCompany.CWorkComp", 134)
    VOSK_RECORD_TEXT(wcc, "wcc")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_LONG(SkipThreshold, "skipThreshold")
    VOSK_RECORD_TEXT(AlternateCode, "alternateCode")
    VOSK_RECORD_DOUBLE(ThresholdRate, "thresholdRate")
    // The class's rates, by state and policy year (asked for every paycheck: kept).
    HRESULT get_Rates(IKVTCollection** pVal) override {
        // This goes through KeptLookups, as CCCheckAttribute::get_Detail does, whereas the accrual
        // and prevailing-wage lists use LoadByProgId.
        return KeptLookups::KeptList(this, "VoskCompany.CWorkCompRate", pVal);
    }
};

// PolicyDate and startDate both read the startDate column. Unlike most records here, this one also
// has setters, for rate, rate2 to rate7 and expRate.
class CCWorkCompRate : public CRecordEntity<CCWorkCompRate, IKVTCWorkCompRate>, public CComCoClass<CCWorkCompRate, &CLSID_CWorkCompRate> {
public:
    VOSK_RECORD_CLASS(CCWorkCompRate, IKVTCWorkCompRate, "VoskCompany.CWorkCompRate", 135)
    VOSK_RECORD_TEXT(wcc, "wcc")
    VOSK_RECORD_TEXT(state, "state")
    VOSK_RECORD_DATE(PolicyDate, "startDate")
    VOSK_RECORD_DATE(startDate, "startDate")
    VOSK_RECORD_DATE(endDate, "endDate")
    VOSK_RECORD_DOUBLE(WageLimit, "wageLimit")
    VOSK_RECORD_DATE(LimitStart, "limitStart")
    VOSK_RECORD_LONG(PerHour, "perHour")
    VOSK_RECORD_LONG(OvertimePremium, "overtimePremium")
    VOSK_RECORD_LONG(UsePeriodEnd, "usePeriodEnd")
    VOSK_RECORD_LONG(IncludePremium, "includePremium")
    VOSK_RECORD_LONG(allocationFlag, "allocationFlag")
    VOSK_RECORD_TEXT(CodeGroup, "codeGroup")
    VOSK_RECORD_TEXT(EarnCode, "earnCode")
    VOSK_RECORD_TEXT(DedCode, "dedCode")
    VOSK_RECORD_TEXT(premiumCode, "premiumCode")
    VOSK_RECORD_DOUBLE(rate, "rate")
    HRESULT put_rate(double newVal) override {
        // The field name has to be the same one the getter above uses, or a value set would not be
        // the value read back. The same holds for each of the setters that follow.
        return Call([&] { return ImplPutFieldDouble("rate", newVal); });
    }
    VOSK_RECORD_DOUBLE(rate2, "rate2")
    HRESULT put_rate2(double newVal) override {
        return Call([&] { return ImplPutFieldDouble("rate2", newVal); });
    }
    VOSK_RECORD_DOUBLE(expRate, "expRate")
    HRESULT put_expRate(double newVal) override {
        return Call([&] { return ImplPutFieldDouble("expRate", newVal); });
    }
    VOSK_RECORD_DOUBLE(rate3, "rate3")
    HRESULT put_rate3(double newVal) override {
        return Call([&] { return ImplPutFieldDouble("rate3", newVal); });
    }
    VOSK_RECORD_DOUBLE(rate4, "rate4")
    HRESULT put_rate4(double newVal) override {
        return Call([&] { return ImplPutFieldDouble("rate4", newVal); });
    }
    VOSK_RECORD_DOUBLE(rate5, "rate5")
    HRESULT put_rate5(double newVal) override {
        return Call([&] { return ImplPutFieldDouble("rate5", newVal); });
    }
    VOSK_RECORD_DOUBLE(rate6, "rate6")
    HRESULT put_rate6(double newVal) override {
        return Call([&] { return ImplPutFieldDouble("rate6", newVal); });
    }
    VOSK_RECORD_DOUBLE(rate7, "rate7")
    HRESULT put_rate7(double newVal) override {
        return Call([&] { return ImplPutFieldDouble("rate7", newVal); });
    }
};

class CCAutoPost : public CRecordEntity<CCAutoPost, IKVTCAutoPost>, public CComCoClass<CCAutoPost, &CLSID_CAutoPost> {
public:
    VOSK_RECORD_CLASS(CCAutoPost, IKVTCAutoPost, "VoskCompany.CAutoPost", 136)
    VOSK_RECORD_TEXT(Det, "det")
    VOSK_RECORD_TEXT(DetCode, "detCode")
    VOSK_RECORD_DOUBLE(Hours, "hours")
    VOSK_RECORD_DOUBLE(Amount, "amount")
    VOSK_RECORD_TEXT(CheckAttributes, "checkAttributes")
};

// The transit and account numbers are checked before a save through ImplCanSaveChanges, using the
// same CheckBankNumbers routine that CCAgency uses for its ACH account.
class CCBankAccount : public CRecordEntity<CCBankAccount, IKVTCBankAccount>, public CComCoClass<CCBankAccount, &CLSID_CBankAccount> {
public:
    VOSK_RECORD_CLASS(CCBankAccount, IKVTCBankAccount, "VoskCompany.CBankAccount", 137)
    VOSK_RECORD_TEXT(accountId, "accountId")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(transit, "transit")
    VOSK_RECORD_TEXT(account, "account")
    VOSK_RECORD_LONG(AccountType, "accountType")
    VOSK_RECORD_LONG(postGL, "postGL")
    HRESULT ImplCanSaveChanges(int* pVal) override {
        // The false passed below stands where CCAgency passes whether it is paid by ACH, the case
        // in which the numbers are required. The accountId goes into the text so that a message
        // can say which account was refused.
        if (!pVal) return E_POINTER;
        *pVal = CheckBankNumbers("bank account '" + Text("accountId") + "'",
                                 {"transit", Text("transit"), "account", Text("account")}, false, LastError,
                                 LastErrorExtended);
        // S_OK says only that the check ran. Whether the record may be saved is in the value
        // returned through pVal, so a caller must look at both.
        return S_OK;
    }
};

// AccountId, bankAccount and Account are three names for the accountId column, and Timing reads
// the column called dateRule.
class CCTransfer : public CRecordEntity<CCTransfer, IKVTTransfer>, public CComCoClass<CCTransfer, &CLSID_CTransfer> {
public:
    VOSK_RECORD_CLASS(CCTransfer, IKVTTransfer, "VoskCompany.CTransfer", 138)
    VOSK_RECORD_TEXT(kind, "kind")
    VOSK_RECORD_TEXT(AccountId, "accountId")
    VOSK_RECORD_TEXT(bankAccount, "accountId")
    VOSK_RECORD_TEXT(jobCode, "jobCode")
    VOSK_RECORD_TEXT(qualifier, "qualifier")
    VOSK_RECORD_TEXT(Account, "accountId")
    VOSK_RECORD_TEXT(Timing, "dateRule")
};

// Declaring the name is enough for PostToLedger, which only takes a pointer. Code that uses the
// check's members needs the full class first.
class CCMiscCheckHist;

// An agency, how and how often it is paid, and the check that pays it. IsTimeForCheck says whether
// a payment is due by weighing payMethod, lastCheckDate and frequency, and GenerateCheck writes
// the payment. The bank numbers are checked before a save.
class CCAgency : public CRecordEntity<CCAgency, IKVTCAgency>, public CComCoClass<CCAgency, &CLSID_CAgency> {
public:
    VOSK_RECORD_CLASS(CCAgency, IKVTCAgency, "VoskCompany.CAgency", 140)
    // An agency paid by ACH needs the bank account its payments go to.
    HRESULT ImplCanSaveChanges(int* pVal) override {
        // The third argument below makes the numbers compulsory only for ACH, in any letter case,
        // so an agency paid by check can be saved without them.
        if (!pVal) return E_POINTER;
        *pVal = CheckBankNumbers("agency '" + Text("agency") + "'",
                                 {"achTransit", Text("achTransit"), "achAccount", Text("achAccount")},
                                 strcasecmp(Text("payMethod").c_str(), "ACH") == 0, LastError, LastErrorExtended);
        return S_OK;
    }
    VOSK_RECORD_TEXT(agency, "agency")
    VOSK_RECORD_TEXT(name, "name")
    VOSK_RECORD_LONG(voidMarking, "voidMarking")
    VOSK_RECORD_TEXT(frequency, "frequency")
    VOSK_RECORD_TEXT(payMethod, "payMethod")
    VOSK_RECORD_LONG(noNegativeChecks, "noNegativeChecks")
    VOSK_RECORD_LONG(statusT, "statusT")
    VOSK_RECORD_LONG(showSsn, "showSsn")
    VOSK_RECORD_TEXT(line1, "line1")
    VOSK_RECORD_TEXT(line2, "line2")
    VOSK_RECORD_TEXT(line3, "line3")
    VOSK_RECORD_TEXT(line4, "line4")
    VOSK_RECORD_TEXT(line5, "line5")
    VOSK_RECORD_DATE(lastCheckDate, "lastCheckDate")
    HRESULT put_lastCheckDate(DATE newVal) override {
        // This date steers IsTimeForCheck: once it is set to a day, check dates on or before that
        // day are answered as not due.
        return Call([&] { return ImplPutFieldDate("lastCheckDate", newVal, 0); });
    }
    // Answers 1 for due and 2 for not due, never 0, so the result must not be tested as a plain
    // true or false. The cheap tests on the record's own fields come first, and the frequency code
    // is loaded only when they do not settle it.
    HRESULT IsTimeForCheck(DATE checkDate, DATE periodBegin, DATE periodEnd, LONG* pVal) override {
        // The answer starts as 2, so each early return below, errors included, reports that no
        // check is due.
        if (!pVal) return E_POINTER;
        *pVal = 2;
        std::string method = Text("payMethod");
        // A value of 0 means no check has been recorded, and the day comparison is then skipped.
        DATE last = Date("lastCheckDate");
        // Whole days are compared, so the time cannot allow a second check on one day: with a last
        // date of 45000.0, a check date of 45000.6 is not due, while 45001 goes on to the
        // frequency test.
        if (strcasecmp(method.c_str(), "None") == 0 || (last != 0 && std::floor(checkDate) <= std::floor(last)))
            return S_OK;
        std::string frequency = Text("frequency");
        // An agency without a frequency is due on every check date that passed the test above.
        if (frequency.empty()) {
            *pVal = 1;
            return S_OK;
        }
        // The holder releases the frequency record on each way out, including the error returns.
        Ptr code;
        HRESULT hr = LoadOneByProgId(this, "VoskCompany.CFrequencyCode", "code = " + SqlText(frequency), &code.p);
        if (FAILED(hr)) return hr;
        IKVTCFrequencyCode* freq = nullptr;
        // A code that is not on file and a record of the wrong kind are reported alike. In both
        // cases freq holds no reference, so there is nothing to release.
        if (!code.p || FAILED(code.p->QueryInterface(IID_IKVTCFrequencyCode, reinterpret_cast<void**>(&freq))))
            return Error(E_INVALIDARG, "Agency " + Text("agency") + " names the unknown frequency " + frequency + ".");
        LONG due = 0;
        // The last date is passed on even when it is 0, so IsDue has to cope with an agency that
        // has never been paid.
        hr = freq->IsDue(last, checkDate, periodBegin, periodEnd, 0, &due);
        // Released before the result is tested, so that a failed IsDue does not leak the
        // reference. Any nonzero due then becomes 1, and zero becomes 2.
        freq->Release();
        if (FAILED(hr)) return hr;
        *pVal = due ? 1 : 2;
        return S_OK;
    }
    // Writes the agency's check for what a payroll's paychecks withheld for it and marks those
    // lines paid, with the check's ledger entry, in one transaction. The progress object, when
    // given, gets a line per check written and a warning for owed lines left unpaid or summed.
    HRESULT GenerateCheck(BSTR calendarId, LONG nMaxLines, IDispatch* pProgress, IKVTEntity** pVal) override;

private:
    // Private because the ledger entry is part of writing the check, in the same transaction, and
    // is not meant to be posted alone.
    HRESULT PostToLedger(CComObject<CCMiscCheckHist>* check, const std::string& bankAccount,
                         const std::string& calendarId, DATE checkDate, double amount);
    // Owns one reference and releases it at the end of the scope. Fill p only while it is null, or
    // the reference it held is lost, and do not copy the holder, since both copies would release
    // the same object.
    struct Ptr {
        IKVTEntity* p = nullptr;
        ~Ptr() {
            if (p) p->Release();
        }
    };
};

// A pay type and the link to its detail record. The link is checkAttributeID, which the database
// assigns, so it can be blank on an object that was saved but not read again.
class CCCheckAttribute : public CRecordEntity<CCCheckAttribute, IKVTCCheckAttribute>,
                         public CComCoClass<CCCheckAttribute, &CLSID_CCheckAttribute> {
public:
    VOSK_RECORD_CLASS(CCCheckAttribute, IKVTCCheckAttribute, "VoskCompany.CCheckAttribute", 141)
    VOSK_RECORD_TEXT(payType, "payType")
    VOSK_RECORD_TEXT(description, "description")
    VOSK_RECORD_TEXT(checkAttributeID, "checkAttributeID")
    // The detail the pay type names. A pay type saved just now got its identifier from the
    // database, so an empty one is read back from the stored row first.
    HRESULT get_Detail(IKVTEntity** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        std::string id = Text("checkAttributeID");
        std::string type = Text("payType");
        // Company and payType find the stored row, since they are known before the identifier is.
        // The value found stays in the local id and is not put on the record, so a later call on
        // the same object queries again.
        if (id.empty()) {
            HRESULT hr = Guarded(this, "Unable to read pay type " + type + ".", [&] {
                auto rows = SelectRows(GetDSN().GetString(), "SELECT checkAttributeID FROM CCheckAttribute WHERE co = " +
                                                                 SqlText(CompanyCode()) + " AND payType = " +
                                                                 SqlText(type));
                // No row is not an error at this point; id stays empty and is reported below.
                if (!rows.empty()) id = rows[0][0];
                return S_OK;
            });
            // A read that failed ends here with its own error, apart from the case below where the
            // read worked but the pay type was never stored.
            if (FAILED(hr)) return hr;
        }
        if (id.empty()) return Error(E_FAIL, "Pay type " + type + " has no check attribute detail; save it first.");
        // Asked for every paycheck: opened once and kept until the detail table is written.
        HRESULT hr = KeptLookups::KeptRecordOrNew(this, "VoskCompany.CCheckAttributeDetail", id, pVal);
        // The record is used through *pVal from here on, so a failure has to leave before that.
        if (FAILED(hr)) return hr;
        // A detail not stored yet carries the defaults of a new one.
        LONG isNew = 0;
        (*pVal)->get_IsNewObject(&isNew);
        // Defaults go only onto a new detail; applied to a stored one they could overwrite its
        // saved values. If the question about newness fails, isNew stays 0 and the detail is
        // treated as stored.
        if (isNew) hr = (*pVal)->ApplyDefaults();
        if (FAILED(hr)) {
            (*pVal)->Release();
            *pVal = nullptr;
        }
        // When the defaults could not be applied, the record has already been released and *pVal
        // is null, so the caller has nothing to release after an error.
        return hr;
    }
};

}  // namespace vosk::components
