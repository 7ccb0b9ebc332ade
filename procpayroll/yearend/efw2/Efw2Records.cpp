#include "procpayroll/yearend/efw2/Efw2Records.h"

#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/textfold.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vosk::efw2 {

namespace {

// A name or address of the submitter or employer: the file's one folding, capitals, cut to the
// field's width.
std::string Upper(std::string_view text, std::size_t width) { return vosk::FoldFileTextUpper(text).substr(0, width); }

std::string Digits(std::string_view text) {
    std::string s(text);
    return DigitsOnly(s);
}

}  // namespace

std::string FormatAmount(double value, unsigned minWidth, unsigned decimals) {
    double rounded = ::round(value, static_cast<int>(decimals));
    const char* format = decimals < 5 ? "%12.5f" : decimals < 8 ? "%12.8f" : "%12.12f";
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, rounded);
    std::string text(buffer);
    text.erase(0, text.find_first_not_of(' '));
    std::size_t point = text.find('.');
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    text = text.substr(0, point);
    fraction.resize(decimals, '0');
    if (decimals) text += "." + fraction;
    if (text.size() < minWidth) text.insert(0, minWidth - text.size(), ' ');
    return text;
}

std::string FormatAmountOrBlank(double value, unsigned minWidth, unsigned decimals) {
    return fmtdnz(value, minWidth, decimals).str();
}

std::string DigitsOnly(std::string& text) {
    std::erase_if(text, [](unsigned char c) { return !std::isdigit(c); });
    return text;
}

std::string NormalizeEin(std::string_view text, std::string_view field) {
    std::string digits = Digits(text);
    if (digits.size() != 9)
        throw Efw2ValueError(std::string(field), std::string(text),
                             "has " + std::to_string(digits.size()) + " digits, not the nine of an EIN");
    return digits;
}

ZipParts SplitZip(std::string_view text) {
    std::string digits = Digits(text);
    if (digits.size() == 9) return {digits.substr(0, 5), digits.substr(5)};
    if (digits.size() == 5) return {digits, ""};
    return {};
}

std::string StateAccountNumber(std::string_view accountNumber, std::string_view state) {
    std::size_t width = state == "AL" ? 10 : 8;
    std::string digits = Digits(accountNumber).substr(0, width);
    if (digits.empty()) return {};
    return std::string(width - digits.size(), '0') + digits;
}

std::string_view RecordEnd(std::string_view state) { return state == "AL" ? "" : "\r\n"; }

std::string BuildSubmitterRecord(const TransmitterInfo& info, std::string_view fileState) {
    if (info.submittalType != 0 && info.submittalType != 1)
        throw Efw2ValueError("Resub Indicator", std::to_string(info.submittalType), "is neither 0 nor 1");
    RecordValues v;
    ZipParts zip = SplitZip(info.zip);
    v.text = {
        {"submitterEin", NormalizeEin(info.ein, "Submitter EIN")},
        {"userId", info.userId.substr(0, 8)},
        {"vendorCode", info.vendorCode.substr(0, 4)},
        {"resubIndicator", std::to_string(info.submittalType)},
        {"resubWfid", info.submittalType == 1 ? info.resubWfid.substr(0, 6) : ""},
        {"name", Upper(info.name, 57)},
        {"address", Upper(info.address, 22)},
        {"city", Upper(info.city, 22)},
        {"state", Upper(info.state, 2)},
        {"zip", zip.zip},
        {"zipExtension", zip.extension},
        {"contactName", Upper(info.contactName, 27)},
        {"contactPhone", Digits(info.phone).substr(0, 10)},
        {"contactPhoneExtension", Digits(info.phoneExtension).substr(0, 5)},
        {"contactEmail", Upper(info.email, 40)},
        {"contactFax", Digits(info.fax).substr(0, 10)},
    };
    return BuildRecord(LayoutFor("RA", fileState), v);
}

std::string BuildEmployerRecord(const EmployerInfo& info, std::string_view fileState) {
    std::string kind = info.employerKind.empty() ? "N" : Upper(info.employerKind, 2);
    if (kind.size() != 1 || std::string_view("FSTYN").find(kind[0]) == std::string_view::npos)
        throw Efw2ValueError("Kind of Employer", info.employerKind, "is none of F, S, T, Y and N");
    char year[16];
    std::snprintf(year, sizeof year, "%04d", info.taxYear);
    ZipParts zip = SplitZip(info.zip);
    RecordValues v;
    v.text = {
        {"taxYear", year},
        {"employerEin", NormalizeEin(info.ein, "Employer EIN")},
        {"name", Upper(info.name, 57)},
        {"address1", Upper(info.address1, 22)},
        {"address2", Upper(info.address2, 22)},
        {"city", Upper(info.city, 22)},
        {"state", Upper(info.state, 2)},
        {"zip", zip.zip},
        {"zipExtension", zip.extension},
        {"employerKind", kind},
        {"employmentCode", info.mqge ? "Q" : "R"},
        {"sickPayIndicator", info.sickPayFound ? "1" : "0"},
        {"stateAccount", info.stateAccount},
    };
    return BuildRecord(LayoutFor("RE", fileState), v);
}

std::string BuildTotalRecord(const EmployerWageTotals& t, std::string_view fileState) {
    RecordValues v;
    v.count = {{"rwCount", t.rwCount}};
    v.money = {
        {"wages", t.wages},
        {"federalIncomeTax", t.federalIncomeTax},
        {"ssWages", t.ssWages},
        {"ssWagesLessPrTips", t.ssWages - t.prBox21},
        {"ssTax", t.ssTax},
        {"medicareWages", t.medicareWages},
        {"medicareTax", t.medicareTax},
        {"ssTips", t.ssTips},
        {"dependentCare", t.dependentCare},
        {"code12D", t.code12D},
        {"code12E", t.code12E},
        {"code12F", t.code12F},
        {"code12G", t.code12G},
        {"code12H", t.code12H},
        {"code12W", t.code12W},
        {"code12Q", t.code12Q},
        {"code12C", t.code12C},
        {"thirdPartyIncomeTax", t.thirdPartyIncomeTax},
        {"code12V", t.code12V},
        {"code12Y", t.code12Y},
        {"code12AA", t.code12AA},
        {"code12BB", t.code12BB},
        {"code12DD", t.code12DD},
        {"code12FF", t.code12FF},
        {"stateWages", t.stateWages},
        {"stateIncomeTax", t.stateIncomeTax},
        {"ssMedicareTax", t.ssMedicareTax},
        {"maTotal", t.maTotal},
        {"prBox6", t.prBox6},
        {"prBox12", t.prBox12},
        {"prBox15", t.prBox15},
        {"prBox16", t.prBox16},
        {"prBox21", t.prBox21},
        {"prBox22", t.prBox22},
        {"prBox23", t.prBox23},
    };
    return BuildRecord(LayoutFor("RT", fileState), v);
}

std::string BuildOptionalTotalRecord(const EmployerWageTotals& t, std::string_view fileState) {
    RecordValues v;
    v.count = {{"roCount", t.roCount}};
    v.money = {
        {"allocatedTips", t.allocatedTips},
        {"uncollectedTipTax", t.uncollectedTipTax},
        {"code12R", t.code12R},
        {"code12S", t.code12S},
        {"code12T", t.code12T},
        {"code12M", t.code12M},
        {"code12N", t.code12N},
        {"code12Z", t.code12Z},
        {"code12EE", t.code12EE},
        {"code12GG", t.code12GG},
        {"code12HH", t.code12HH},
        {"code12II", t.code12II},
        {"stateWages", t.stateWages},
        {"stateIncomeTax", t.stateIncomeTax},
        {"prBox8", t.prBox8},
        {"prBox9", t.prBox9},
        {"prBox10", t.prBox10},
        {"prTotalWages", t.wages + t.prBox8 + t.prBox9 + t.prBox10},
        {"prBox14", t.prBox14},
    };
    return BuildRecord(LayoutFor("RU", fileState), v);
}

std::string BuildFinalRecord(const FileWageTotals& t, std::string_view fileState) {
    RecordValues v;
    v.count = {{"rwBegun", t.rwBegun}, {"rwTotalled", t.rwTotalled}};
    v.money = {{"stateWages", t.stateWages}, {"stateIncomeTax", t.stateIncomeTax}};
    return BuildRecord(LayoutFor("RF", fileState), v);
}

}  // namespace vosk::efw2
