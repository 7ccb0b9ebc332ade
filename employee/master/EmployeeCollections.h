// The employee's caches of child collections and linked single records.
//
// Each list the employee hands out repeatedly (rates, deductions, HR records ...) is one slot of
// ChildCaches, loaded on first use and released by the employee's KillChildCollections. A slot
// of kind Reload is loaded again on every call while the employee's ForceReloadOfCachedItems is
// set. Lists that take arguments keep one collection per argument value, so a later call with
// another value never receives the first call's records.
#pragma once

#include <map>
#include <string>

#include "employee/idl/VoskEmployee.h"
#include "employee/runtime/HandOuts.h"
#include "platform/com/types.h"

namespace vosk::employee {

// The cached lists of an employee, in the order of IKVTEmployee.
enum class ChildList : int {
    Deductions,
    S401kFunds,
    Dependents,
    LaborAllocations,
    DirectDeposits,
    FringeBenefits,
    Education,
    EmergencyContacts,
    Events,
    Pictures,
    PreviousEmployers,
    Rates,
    Reviews,
    Skills,
    Taxes,
    TaxesCoEmp,
    CheckAttributes,
    AutoPays,
    Insurance,
    Beneficiaries,
    DependentsAndBeneficiaries,
    EServices,
    Certifications,
    CompanyAssets,
    FMLA,
    LeaveOfAbsence,
    Licenses,
    OSHA,
    Trainings,
    Warnings,
    Documents,
    Addresses,
    CobraEvents,
    FutureChanges,
    EmployeePositionHistories,
    Notes,
    PWFringeModifications,
    EmployeeACACoverage,
    EmployeeBenefitPackageStatus,
    ACAAffordability,
    ACACoverage,
    EInfoEmpTypeHistory,
    HireSources,
    Count
};

// The linked single records, loaded by the employee's ID.
enum class ChildRecord : int { VeteranStatus, DisabilityStatus, PWProcessModifications, EEVS, Count };

// How a cached list is loaded: the child class, a fixed filter (null for none; TaxesCoEmp builds
// its own) and whether ForceReloadOfCachedItems makes every call load afresh.
struct ChildListSpec {
    const char* progId;
    const char* filter;
    bool reload;
};
const ChildListSpec& SpecOf(ChildList list);
const char* ProgIdOf(ChildRecord record);

// The references the employee holds for its lists and records. Not locked itself: the employee
// reads and fills it under its entity lock.
class ChildCaches {
public:
    ChildCaches() = default;
    ~ChildCaches() { ReleaseAll(); }
    ChildCaches(const ChildCaches&) = delete;
    ChildCaches& operator=(const ChildCaches&) = delete;

    IKVTCollection*& List(ChildList list) { return lists_[static_cast<int>(list)]; }
    IKVTEntity*& Record(ChildRecord record) { return records_[static_cast<int>(record)]; }
    // The current-period view and the company report range it was loaded for (-1 before).
    IKVTCollection*& Current() { return current_; }
    LONG reptFrom = -1;
    LONG reptTo = -1;
    // Lists keyed by their arguments: active insurance by the date as the filter writes it,
    // the last employee-type history by company and employee.
    std::map<std::string, IKVTCollection*>& ActiveInsurance() { return activeInsurance_; }
    std::map<std::string, IKVTCollection*>& TypeHistoryLast() { return typeHistoryLast_; }

    // Lets every cached list and record go (to handOuts); the report range stays as it was.
    void ReleaseAll();

    // What the employee let go or handed out uncached while a caller may still hold it.
    HandOuts handOuts;

private:
    IKVTCollection* lists_[static_cast<int>(ChildList::Count)] = {};
    IKVTEntity* records_[static_cast<int>(ChildRecord::Count)] = {};
    IKVTCollection* current_ = nullptr;
    std::map<std::string, IKVTCollection*> activeInsurance_;
    std::map<std::string, IKVTCollection*> typeHistoryLast_;
};

}  // namespace vosk::employee
