// The world of the W-2 calculation's run tests: the small company with its W-2 set-up (employer
// facts, year-end codes, the override address, the 2024 tax-form process), employees with their
// paychecks, and the step run through the registered server against the home's database.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"
#include "tests/procpayroll/yearend/step_world.h"

namespace vosk::test::w2 {

using vosk::fixtures::QueryText;
using vosk::fixtures::RunSql;

const char* const kWorld = R"SQL(
UPDATE Company SET federalId = '99-9999999', address1 = '1 Main St', city = 'Sacramento', state = 'CA', zip = '95814',
  phone = '9165550100', employerKind = 'R' WHERE co = 'TST'
UPDATE STaxCode SET yearEndCode = 'FITW' WHERE tcode = 'FIT'
UPDATE STaxCode SET yearEndCode = 'CA' WHERE tcode = 'CASIT'
UPDATE STaxCode SET ficaFamilyCode = 'SS-R' WHERE tcode = 'SSER'
UPDATE STaxCode SET ficaFamilyCode = 'MED-R' WHERE tcode = 'MEDER'
UPDATE CTax SET taxId = '12-3456789' WHERE co = 'TST' AND tcode = 'FIT'
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'SSER', '2020-01-01', 'Social security, employer', 21)
INSERT INTO CTax (co, tcode, startDate, description, priority) VALUES ('TST', 'MEDER', '2020-01-01', 'Medicare, employer', 31)
INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd, properties) VALUES ('YE2024', 'Year end 2024', '2024-12-31', 'step=1')
INSERT INTO CAddress (co, addressType, startDate, name, address1, city, state, zip) VALUES ('TST', 'W2', '2020-01-01', 'Bakery Payroll Office', '9 Pay St', 'Fresno', 'CA', '93721')
)SQL";

// A paycheck of the employee holding `lines` ("det code amount taxable [hours]" rows), the
// employee's `n`th (0 to 9), in the payroll `calendarId` (none when empty).
inline void AddPaycheck(const std::string& id, const std::string& checkDate, const std::string& calendarId,
                        const std::vector<std::string>& lines, int n = 0) {
    // The paycheck's identifier spells the employee's in hexadecimal, after its number.
    std::string hex;
    for (unsigned char ch : id) {
        char two[3];
        snprintf(two, sizeof two, "%02X", ch);
        hex += two;
    }
    const std::string trans =
        "C000000" + std::to_string(n) + "-0000-0000-0000-" + std::string(12 - hex.size(), '0') + hex;
    RunSql("INSERT INTO EPayHist (co, id, checkDate, IsVoid, TRANS, calendarId) VALUES ('TST', '" + id + "', '" +
           checkDate + "', 0, '" + trans + "', " + (calendarId.empty() ? "NULL" : "'" + calendarId + "'") + ")");
    for (const std::string& line : lines) {
        char det[4], code[16];
        double amount = 0, taxable = 0, hours = 0;
        ASSERT_GE(sscanf(line.c_str(), "%3s %15s %lf %lf %lf", det, code, &amount, &taxable, &hours), 4)
            << line;
        RunSql("INSERT INTO EPayHistDetail (TRANS, co, det, detCode, amount, taxable, hours) VALUES ('" +
               trans + "', 'TST', '" + det + "', '" + code + "', " + std::to_string(amount) + ", " +
               std::to_string(taxable) + ", " + std::to_string(hours) + ")");
    }
}

// An employee with one paycheck of 2024 holding `lines` ("det code amount taxable" rows).
inline void AddEmployee(const std::string& id, const std::string& last, const std::string& country,
                        const std::vector<std::string>& lines) {
    RunSql(
        "INSERT INTO EInfo (co, ID, firstname, lastname, ssn, hireDate, empStatus, payFrequency, empType, "
        "address1, city, state, zip, country, foreignAddress1, foreignCity, foreignProvince, "
        "foreignPostalCode, "
        "foreignTaxNumber) VALUES ('TST', '" +
        id + "', 'Ann', '" + last +
        "', '123-45-6789', '2020-01-01', 'A', 'M', 'FT', '4 Oak St', 'Davis', 'CA', '95616', " +
        (country == "NULL" ? country : "'" + country + "'") + ", '12 Queen St', 'Toronto', 'ON', 'M5H 2N2', 'TN-1')");
    AddPaycheck(id, "2024-06-14", "", lines);
}

// Makes the home's database file refuse every new tax-form record of employee `id` (on SQLite).
inline void RefuseTaxFormsOf(const vosk::fixtures::TestHome& home, const std::string& id) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(home.DatabasePath().c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const std::string trigger = "CREATE TRIGGER fail_" + id + " BEFORE INSERT ON CTaxForm WHEN NEW.id = '" + id +
                                "' BEGIN SELECT RAISE(ABORT, 'forced failure'); END";
    ASSERT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_close(db);
}

class CalcW2Run : public vosk::test::yearend::StepWorld {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterServersAndCompany());
        RunSql(kWorld);
        // FIT, SS, MED with their employer shares and the state's tax: only the first three fill
        // the federal boxes.
        AddEmployee("W01", "Baker", "",
                    {"T FIT 5000 50000", "T SS 3100 50000", "T SSER 3100 50000", "T MED 725 50000",
                     "T MEDER 725 50000", "T CASIT 2000 50000", "E REG 50000 0"});
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
    }
    StepRun Run(const char* runType, const char* filter = "", const char* co = "TST",
                const char* process = "YE2024") {
        return RunStep(
            "VoskProcPayroll.CalcW2", system, co,
            Block({{"taxFormProcessId", process}, {"runType", runType}, {"filterString", filter}}));
    }
    // A key of a block of the employee's last record; "<absent>" when the block has no such key.
    static std::string Value(const char* id, const char* column, const char* key) {
        std::string text = QueryText(std::string("SELECT TOP 1 ") + column + " FROM CTaxForm WHERE id = '" +
                                     id + "' ORDER BY seq DESC");
        CPropertiesBlock block(text.c_str(), 10, 0, 1);
        if (!block.HasKey(key)) return "<absent>";
        return static_cast<const char*>(block.GetValue(key));
    }
};

}  // namespace vosk::test::w2
