// The wage file's submitter, employer, total and final records (RA, RE, RT, RU, RF) built from
// plain values, and the value routines they share. The state code of the file (`MMRefState`,
// upper-cased) chooses each record's variant; "" is the federal file.
#pragma once

#include "procpayroll/yearend/efw2/Efw2Layout.h"

#include <string>
#include <string_view>

namespace vosk::efw2 {

// The amount rounded to `decimals` and written without grouping, the fraction cut or padded with
// "0" to `decimals` (no point when 0), then padded on the left with blanks to `minWidth`.
// FormatAmount(1234.565, 1, 2) is "1234.57"; FormatAmount(-3.5, 4, 0) is "  -4".
std::string FormatAmount(double value, unsigned minWidth, unsigned decimals);
// FormatAmount, or `minWidth` blanks when the rounded amount is zero: the utility library's fmtdnz.
std::string FormatAmountOrBlank(double value, unsigned minWidth, unsigned decimals);
// Removes every character that is not a digit from `text` and returns a copy of the result.
std::string DigitsOnly(std::string& text);

// An employer or submitter EIN as nine digits: the digits of `text` ("12-3456789" gives
// "123456789"). Any other number of digits is refused (Efw2ValueError naming `field`): a digit is
// never invented or dropped.
std::string NormalizeEin(std::string_view text, std::string_view field);

// ZIP code and extension from the digits of a ZIP text: nine digits give 5 + 4, five give the five
// and a blank extension; any other number of digits leaves both blank.
struct ZipParts {
    std::string zip, extension;
};
ZipParts SplitZip(std::string_view text);

// The state account number of an employer block ("PA": 8 digits, "AL": 10): the digits of the
// company tax record's account number, cut to the width and zero-filled on the left
// ("12345-" gives "00012345" for "PA"); empty when the text has no digit.
std::string StateAccountNumber(std::string_view accountNumber, std::string_view state);

// After each record: CR LF, except in an "AL" file, whose records follow one another directly.
std::string_view RecordEnd(std::string_view state);

// The preparer who submits the file (RA), as the preparer record holds it.
struct TransmitterInfo {
    std::string ein, userId, vendorCode, name, address, city, state, zip;
    std::string contactName, phone, phoneExtension, email, fax, resubWfid;
    long submittalType = 0;  // 0 original, 1 resubmission
};
std::string BuildSubmitterRecord(const TransmitterInfo& info, std::string_view fileState);

// The company of an employer block (RE).
struct EmployerInfo {
    std::string ein, name, address1, address2, city, state, zip;
    std::string employerKind;  // F, S, T, Y or N; empty is N (none of the special kinds)
    int taxYear = 0;
    bool mqge = false;          // the block of Medicare-qualified government employees ("Q")
    bool sickPayFound = false;  // the block reports third-party sick pay
    std::string stateAccount;   // "PA" and "AL" files: StateAccountNumber, or empty
};
std::string BuildEmployerRecord(const EmployerInfo& info, std::string_view fileState);

// The totals of one employer block, in dollars (RT and RU).
struct EmployerWageTotals {
    long rwCount = 0, roCount = 0;
    double wages = 0, federalIncomeTax = 0, ssWages = 0, ssTax = 0, medicareWages = 0, medicareTax = 0,
           ssTips = 0, advanceEic = 0, dependentCare = 0;
    double code12D = 0, code12E = 0, code12F = 0, code12G = 0, code12H = 0, code12W = 0, code12Q = 0,
           code12C = 0, code12V = 0, code12Y = 0, code12AA = 0, code12BB = 0, code12DD = 0, code12FF = 0;
    double thirdPartyIncomeTax = 0;
    double allocatedTips = 0, uncollectedTipTax = 0, code12R = 0, code12S = 0, code12T = 0, code12M = 0,
           code12N = 0, code12Z = 0, code12EE = 0, code12GG = 0, code12HH = 0, code12II = 0;
    double stateWages = 0, stateIncomeTax = 0, ssMedicareTax = 0, maTotal = 0;
    double prBox6 = 0, prBox8 = 0, prBox9 = 0, prBox10 = 0, prBox12 = 0, prBox14 = 0, prBox15 = 0, prBox16 = 0,
           prBox21 = 0, prBox22 = 0, prBox23 = 0;
};
std::string BuildTotalRecord(const EmployerWageTotals& totals, std::string_view fileState);
std::string BuildOptionalTotalRecord(const EmployerWageTotals& totals, std::string_view fileState);

// The run's counts and state totals (RF).
struct FileWageTotals {
    long rwBegun = 0, rwTotalled = 0;
    double stateWages = 0, stateIncomeTax = 0;
};
std::string BuildFinalRecord(const FileWageTotals& totals, std::string_view fileState);

}  // namespace vosk::efw2
