// The wage-file checker's faults of a file, as the tests read them: the checker is the reader
// written from the publication's own field table (tools/efw2check), which shares nothing with the
// writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Efw2Check.h"
#include "procpayroll/yearend/efw2/Efw2Records.h"

namespace vosk::test::efw2 {

inline std::vector<vosk::efw2check::Fault> CheckerFaults(std::string_view file,
                                                         const vosk::efw2check::Options& options = {}) {
    return vosk::efw2check::Check(file, options);
}

// The submitter of a file the tests read through the checker, as a bureau's preparer set-up holds
// it: every field the publication requires of the RA record is filled (the user id, the vendor
// code of software code 99, the delivery address, city, state and ZIP, the contact's name and
// phone).
inline vosk::efw2::TransmitterInfo BureauSubmitter() {
    vosk::efw2::TransmitterInfo p;
    p.ein = "12-3456789";
    p.userId = "BUREAU24";
    p.vendorCode = "0417";
    p.name = "PAYROLL SERVICES";
    p.address = "200 Commerce Way";
    p.city = "Fresno";
    p.state = "CA";
    p.zip = "93721";
    p.contactName = "Payroll Tax Desk";
    p.phone = "(559) 555-0100";
    p.email = "taxdesk@bureau.example";
    return p;
}

inline std::string CheckerText(std::string_view file, const vosk::efw2check::Options& options = {}) {
    std::string text;
    for (const auto& f : CheckerFaults(file, options)) text += f.Text() + "\n";
    return text;
}

}  // namespace vosk::test::efw2
