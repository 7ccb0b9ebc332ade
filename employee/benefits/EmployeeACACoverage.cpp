#include "employee/benefits/EmployeeACACoverage.h"

#include <string>

#include "employee/paysetup/PaySetupLinks.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"

using namespace vosk::paysetup;

namespace {

constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

// A month's cost, offer code and relief code, as the record's interface gives them.
struct Month {
    double cost = 0;
    std::string offer;
    std::string relief;
};

using Reader = HRESULT (IKVTEmployeeACACoverage::*)(double*);
using TextReader = HRESULT (IKVTEmployeeACACoverage::*)(BSTR*);

const Reader kCost[12] = {
    &IKVTEmployeeACACoverage::get_Month1Cost,  &IKVTEmployeeACACoverage::get_Month2Cost,
    &IKVTEmployeeACACoverage::get_Month3Cost,  &IKVTEmployeeACACoverage::get_Month4Cost,
    &IKVTEmployeeACACoverage::get_Month5Cost,  &IKVTEmployeeACACoverage::get_Month6Cost,
    &IKVTEmployeeACACoverage::get_Month7Cost,  &IKVTEmployeeACACoverage::get_Month8Cost,
    &IKVTEmployeeACACoverage::get_Month9Cost,  &IKVTEmployeeACACoverage::get_Month10Cost,
    &IKVTEmployeeACACoverage::get_Month11Cost, &IKVTEmployeeACACoverage::get_Month12Cost};
const TextReader kOffer[12] = {
    &IKVTEmployeeACACoverage::get_Month1CoverageCode,  &IKVTEmployeeACACoverage::get_Month2CoverageCode,
    &IKVTEmployeeACACoverage::get_Month3CoverageCode,  &IKVTEmployeeACACoverage::get_Month4CoverageCode,
    &IKVTEmployeeACACoverage::get_Month5CoverageCode,  &IKVTEmployeeACACoverage::get_Month6CoverageCode,
    &IKVTEmployeeACACoverage::get_Month7CoverageCode,  &IKVTEmployeeACACoverage::get_Month8CoverageCode,
    &IKVTEmployeeACACoverage::get_Month9CoverageCode,  &IKVTEmployeeACACoverage::get_Month10CoverageCode,
    &IKVTEmployeeACACoverage::get_Month11CoverageCode, &IKVTEmployeeACACoverage::get_Month12CoverageCode};
const TextReader kRelief[12] = {
    &IKVTEmployeeACACoverage::get_Month1SafeHarborCode,  &IKVTEmployeeACACoverage::get_Month2SafeHarborCode,
    &IKVTEmployeeACACoverage::get_Month3SafeHarborCode,  &IKVTEmployeeACACoverage::get_Month4SafeHarborCode,
    &IKVTEmployeeACACoverage::get_Month5SafeHarborCode,  &IKVTEmployeeACACoverage::get_Month6SafeHarborCode,
    &IKVTEmployeeACACoverage::get_Month7SafeHarborCode,  &IKVTEmployeeACACoverage::get_Month8SafeHarborCode,
    &IKVTEmployeeACACoverage::get_Month9SafeHarborCode,  &IKVTEmployeeACACoverage::get_Month10SafeHarborCode,
    &IKVTEmployeeACACoverage::get_Month11SafeHarborCode, &IKVTEmployeeACACoverage::get_Month12SafeHarborCode};

std::string ReadCode(IKVTEmployeeACACoverage* record, TextReader get) {
    BSTR b = nullptr;
    Check((record->*get)(&b));
    std::string text = vosk::BstrToAnsi(b);
    SysFreeString(b);
    return text;
}

// The codes of a full offer at no cost to the employee.
bool FullOfferCode(const std::string& code) {
    for (const char* full : {"1A", "1F", "1G", "1H", "1I"})
        if (code == full) return true;
    return false;
}

}  // namespace

CEmployeeACACoverage::CEmployeeACACoverage() {
    TableName = "EmployeeACACoverage";
    KeyFieldName = "Year";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    DescFieldName = "Year";
    GuidColumnName = "COVERAGEGUID";
    DefaultOrderBy = "order by co, id, year DESC, isCorrection";
}

CEmployeeACACoverage::~CEmployeeACACoverage() {
    if (m_dependents) m_dependents->Release();
    m_dependents = nullptr;
}

HRESULT CEmployeeACACoverage::get_Dependents(IKVTCollection** ppCollection) {
    if (!ppCollection) return E_POINTER;
    *ppCollection = nullptr;
    CSingleLock lock(&EntitySync, TRUE);
    if (!m_dependents) {
        HRESULT hr = ImplLoadCollection("VoskEmployee.EmployeeACACoverageDependents", &m_dependents, 0, nullptr);
        if (FAILED(hr)) {
            if (m_dependents) m_dependents->Release();
            m_dependents = nullptr;
            return hr;
        }
        if (!m_dependents) return E_FAIL;
    }
    return m_dependents->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(ppCollection));
}

HRESULT CEmployeeACACoverage::ImplApplyDefaults() {
    return Guard([&]() -> HRESULT {
        Check(put_IsCorrection(0));
        Check(put_SelfInsured(0));
        Check(put_AllowRecalc(0));
        return S_OK;
    });
}

HRESULT CEmployeeACACoverage::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    LastError.Empty();
    LastErrorExtended.Empty();
    auto refuse = [&](const char* message) {
        *pVal = 0;
        LastError += message;
    };
    return Guard([&]() -> HRESULT {
        IKVTEmployeeACACoverage* self = this;
        Month months[12];
        for (int m = 0; m < 12; ++m) {
            Check((self->*kCost[m])(&months[m].cost));
            months[m].offer = ReadCode(self, kOffer[m]);
            months[m].relief = ReadCode(self, kRelief[m]);
        }
        LONG year = 0;
        Check(get_year(&year));

        for (const Month& m : months) {
            if (m.cost < 0) {
                refuse("Employee Cost cannot be negative.\n");
                break;
            }
        }
        if (year != 2015) {
            for (const Month& m : months) {
                if (m.offer == "1I") {
                    refuse("Offer Code of 1I is Reserver for 2015 use only. \n");
                    break;
                }
            }
            for (const Month& m : months) {
                if (m.relief == "2I") {
                    refuse("Relief Code of 2I is Reserver for 2015 use only. \n");
                    break;
                }
            }
        }
        for (int m = 0; m < 12; ++m) {
            if (months[m].cost == 0 || !FullOfferCode(months[m].offer)) continue;
            std::string message = std::string(kMonthNames[m]) +
                                  (m == 0 ? " Employee Cost must be 0.00" : " Employee Cost must be empty") +
                                  " when Offer Code is 1A, 1F, 1G, 1H or 1I. \n";
            refuse(message.c_str());
        }
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EmployeeACACoverage, CEmployeeACACoverage);
