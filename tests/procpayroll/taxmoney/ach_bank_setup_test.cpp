// The originating bank an ACH set-up must name before a file is written: a routing number, never
// a tax ID and never nothing.
#include <gtest/gtest.h>

#include "procpayroll/taxmoney/AchBankSetup.h"

using vosk::procpayroll::taxmoney::AchOdfiProblem;

TEST(AchBankSetup, TheOriginatingBankIsARoutingNumber) {
    const struct {
        const char* originatingDfi;
        const char* problem;  // empty: usable
    } cases[] = {
        {"322271627", ""},           // nine, the check digit holds
        {"091000019", ""},
        {"", "The ACH set-up 'MAIN' names no originating bank (ODFI): enter its routing number as the "
             "originating DFI; the file will not be created."},
        {"   ", "The ACH set-up 'MAIN' names no originating bank (ODFI): enter its routing number as the "
                "originating DFI; the file will not be created."},
        {"121000359", "The originating DFI \"121000359\" of the ACH set-up 'MAIN' fails the routing number's check "
                      "digit; the file will not be created."},
        {"1941234567", "The originating DFI \"1941234567\" of the ACH set-up 'MAIN' is no routing number (nine digits "
                       "with the check digit); the file will not be created."},
        {"94-12345", "The originating DFI \"94-12345\" of the ACH set-up 'MAIN' is no routing number (nine digits with "
                     "the check digit); the file will not be created."},
        // Eight digits carry no check digit: a digit typed wrong would go into every batch header.
        {"94123456", "The originating DFI \"94123456\" of the ACH set-up 'MAIN' is no routing number (nine digits with "
                     "the check digit); the file will not be created."},
        {" 32227162", "The originating DFI \" 32227162\" of the ACH set-up 'MAIN' is no routing number (nine digits "
                      "with the check digit); the file will not be created."},
    };
    for (const auto& c : cases) EXPECT_EQ(AchOdfiProblem("MAIN", c.originatingDfi), c.problem) << c.originatingDfi;
}
