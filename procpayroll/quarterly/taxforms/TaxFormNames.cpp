#include "procpayroll/quarterly/taxforms/TaxFormNames.h"

#include <iterator>

namespace vosk::procpayroll::quarterly {

const char* const kPrintFilledFields[] = {
    "fsignature",       "fsname",           "fstitle",          "fsssn",           "fsphone",
    "fsext",            "fsemail",          "fsdate",           "fsagentname",     "fsbein",
    "fsbname",          "fsbphone",         "fsbfax",           "fsbaddress1",     "fsbaddress2",
    "fsbcity",          "fsbstate",         "fsbzip",           "fsbcitystatezip", "ftpdname",
    "ftpdphone",        "ftpdpin",          "fprepcandiscuss",  "ftpdcandiscuss",  "fprepcantdiscuss",
    "ftpdcantdiscuss",  "fsbeinpart6",      "fsbnamepart6",     "fsbphonepart6",   "fsbfaxpart6",
    "fsbcitypart6",     "fsbstatepart6",    "fsbzippart6",      "fsbaddress1part6", "fsbaddress2part6",
    "fsignaturepart6",  "fsdatepart6",      "fsnamepart6",      "fsssnptinpart6",  "prepeinlast4",
};
const std::size_t kPrintFilledFieldCount = std::size(kPrintFilledFields);

const FormSqlToken kFormSqlTokens[] = {
    {"[PeriodEnd]", TokenValue::PeriodEndText},   {"[Co]", TokenValue::CompanyCode},
    {"[ParamCo]", TokenValue::CompanyCode},       {"[ParamMonth]", TokenValue::Month},
    {"[ParamYear]", TokenValue::Year},            {"[paramStartDate]", TokenValue::QuotedStart},
    {"[paramBeginDate]", TokenValue::QuotedStart}, {"[paramEndDate]", TokenValue::QuotedEnd},
    {"[paramQuarter]", TokenValue::Quarter},      {"[paramMo1]", TokenValue::MonthMinus2},
    {"[paramMo2]", TokenValue::MonthMinus1},      {"[paramMo3]", TokenValue::Month},
    {"[paramTCode]", TokenValue::QuotedTaxCode},  {"[paramCo]", TokenValue::QuotedCompany},
    {"[paramComp]", TokenValue::QuotedCompany},   {"[paramCoList]", TokenValue::CompanyList},
};
const std::size_t kFormSqlTokenCount = std::size(kFormSqlTokens);

}  // namespace vosk::procpayroll::quarterly
