#include "procpayroll/quarterly/taxforms/TaxFormNames.h"

#include <iterator>

namespace vosk::procpayroll::quarterly {

using F = FilledFrom;
using N = FilledNeeds;
const PrintFilledField kPrintFilledFields[] = {
    {"fsignature", F::Signature, "", N::Nothing},
    {"fsname", F::Preparer, "SignerName", N::Nothing},
    {"fstitle", F::Preparer, "SignerTitle", N::Nothing},
    {"fsssn", F::Preparer, "SignerSSN", N::Nothing},
    {"fsphone", F::Preparer, "SignerPhone", N::Nothing},
    {"fsext", F::Preparer, "SignerPhoneExt", N::Nothing},
    {"fsemail", F::Preparer, "SignerEmail", N::Nothing},
    {"fsdate", F::Date, "", N::Nothing},
    {"fsagentname", F::AgentUpper, "Name", N::Agent},
    {"fsbein", F::Agent, "EIN", N::Agent},
    {"fsbname", F::Agent, "Name", N::Agent},
    {"fsbphone", F::Agent, "Phone", N::Agent},
    {"fsbfax", F::Agent, "Fax", N::Agent},
    {"fsbaddress1", F::Agent, "Address1", N::Agent},
    {"fsbaddress2", F::Agent, "Address2", N::Agent},
    {"fsbcity", F::Agent, "City", N::Agent},
    {"fsbstate", F::Agent, "State", N::Agent},
    {"fsbzip", F::Agent, "Zip", N::Agent},
    {"fsbcitystatezip", F::AgentCityStateZip, "", N::Agent},
    {"ftpdname", F::Preparer, "DesigneeName", N::Nothing},
    {"ftpdphone", F::Preparer, "DesigneePhone", N::Nothing},
    {"ftpdpin", F::Preparer, "DesigneePIN", N::Nothing},
    {"fprepcandiscuss", F::Flag, "PreparerCanDiscuss", N::Nothing},
    {"ftpdcandiscuss", F::Flag, "DesigneeCanDiscuss", N::Nothing},
    {"fprepcantdiscuss", F::NotFlag, "PreparerCanDiscuss", N::Nothing},
    {"ftpdcantdiscuss", F::NotFlag, "DesigneeCanDiscuss", N::Nothing},
    {"fsbeinpart6", F::Agent, "EIN", N::AgentPart6},
    {"fsbnamepart6", F::Agent, "Name", N::AgentPart6},
    {"fsbphonepart6", F::Agent, "Phone", N::AgentPart6},
    {"fsbfaxpart6", F::Agent, "Fax", N::AgentPart6},
    {"fsbcitypart6", F::Agent, "City", N::AgentPart6},
    {"fsbstatepart6", F::Agent, "State", N::AgentPart6},
    {"fsbzippart6", F::Agent, "Zip", N::AgentPart6},
    {"fsbaddress1part6", F::Agent, "Address1", N::AgentPart6},
    {"fsbaddress2part6", F::Agent, "Address2", N::AgentPart6},
    {"fsignaturepart6", F::Signature, "", N::Part6},
    {"fsdatepart6", F::Date, "", N::Part6},
    {"fsnamepart6", F::Preparer, "PreparerName", N::Part6},
    {"fsssnptinpart6", F::FutaPtin, "", N::Part6},
    {"prepeinlast4", F::Last4, "EIN", N::Nothing},
};
const std::size_t kPrintFilledFieldCount = std::size(kPrintFilledFields);

const char* const kSoftFontFiles[] = {
    "Neltx06m.fnt", "Neltx08b.fnt", "Neltx08m.fnt", "Neltx10b.fnt", "Neltx12b.fnt", "Neltx14b.fnt",
    "Neltxlin.fnt", "Neltxocr.fnt", "Neltx06m.sfl", "Neltx08b.sfl", "Neltx08m.sfl", "Neltx10b.sfl",
    "Neltx12b.sfl", "Neltx14b.sfl", "Neltxocr.sfl", "NSLRG.sfl",    "NSSML.sfl",    "IDA2D07a.txt",
    "IDA2D07.sfp",  "IDA2D07b.txt", "IDA2D08a.txt", "IDA2D08.sfp",  "IDA2D08b.txt", "IDA2D10a.txt",
    "IDA2D10.sfp",  "IDA2D10b.txt", "IDA2D12a.txt", "IDA2D12.sfp",  "IDA2D12b.txt",
};
const std::size_t kSoftFontFileCount = std::size(kSoftFontFiles);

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
