#include "outside/voskole/changelog.h"

#include <strings.h>

namespace vosk::voskole {

namespace {

// The set-up tables whose changes a payroll deletion takes back.
const char* const kLoggedTables[] = {"EFringe",          "EDirDep",           "EDed",
                                     "EAutoPay",         "EAccr",             "EAccrBankBalance",
                                     "CInfo",            "CCalendarDetail",   "CCalendar",
                                     "CAgency",          "CBillingDetail",    "CProcessingObject",
                                     "CEmployeeEligibility", "SBankAccountDetail"};

thread_local int pauses = 0;

}  // namespace

bool IsChangeLoggedTable(const std::string& table) {
    for (const char* name : kLoggedTables)
        if (strcasecmp(name, table.c_str()) == 0) return true;
    return false;
}

bool ChangeLogActive() { return pauses == 0; }

ChangeLogPause::ChangeLogPause() { ++pauses; }
ChangeLogPause::~ChangeLogPause() { --pauses; }

}  // namespace vosk::voskole
