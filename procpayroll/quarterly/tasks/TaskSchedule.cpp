#include "procpayroll/quarterly/tasks/TaskSchedule.h"

namespace vosk::procpayroll::quarterly {

const char* const kScheduleBaseScript =
    "'SecurityScriptAdded\n"
    "dim sys\n"
    "dim co\n"
    "dim task\n"
    "dim taxtasksched\n"
    "dim progress\n"
    "dim periodEnd\n"
    "Function SetSys( p)\n"
    "  set sys = p\n"
    "End Function\n"
    "Function SetCo( p)\n"
    "  set co = p\n"
    "End Function\n"
    "Function SetTask( p)\n"
    "  set task = p\n"
    "  periodEnd = task.periodEnd\n"
    "End Function\n"
    "Function SetTaxTaskSched( p)\n"
    "  set taxtasksched = p\n"
    "End Function\n"
    "Function SetProgress( p)\n"
    "  set progress = p\n"
    "End Function\n"
    "Function HasCurrentTax( a)\n"
    "  on error resume next\n"
    "  dim tax\n"
    "  set tax = nothing\n"
    "  set tax = co.taxes.ItemByKeyDate( a, periodEnd)\n"
    "  if tax is nothing then\n"
    "    HasCurrentTax = false\n"
    "    exit function\n"
    "  end if\n"
    "  HasCurrentTax = true\n"
    "End Function\n"
    "\n";

const ExpansionCopyType kExpansionCopyTypes[7] = {
    {"Audit", false}, {"Test", false},    {"Client", false},  {"Agency", false},
    {"SB", false},    {"Payment", false}, {"MagMedia", true},
};

const char* const kPackageSoftFonts[31] = {
    "Neltx06m.fnt", "Neltx08b.fnt", "Neltx08m.fnt", "Neltx10b.fnt", "Neltx12b.fnt", "Neltx14b.fnt",
    "Neltxlin.fnt", "Neltxocr.fnt", "Neltx06m.sfl", "Neltx08b.sfl", "Neltx08m.sfl", "Neltx10b.sfl",
    "Neltx12b.sfl", "Neltx14b.sfl", "Neltxocr.sfl", "NSLRG.sfl",    "NSSML.sfl",    "IDA2D04.sfp",
    "IDA2D05.sfp",  "IDA2D06.sfp",  "IDA2D07.sfp",  "IDA2D08.sfp",  "IDA2D09.sfp",  "IDA2D10.sfp",
    "IDA2D11.sfp",  "IDA2D12.sfp",  "IDA2D14.sfp",  "IDA2D16.sfp",  "IDA2D18.sfp",  "IDA2D20.sfp",
    "IDA2D24.sfp",
};

std::string ScheduleFrequencyCondition(int quarter) {
    if (quarter == 4) return "(frequency = 'Q' or frequency = 'A' or frequency = 'Q4')";
    return "(frequency = 'Q' or frequency = 'Q" + std::to_string(quarter) + "' or frequency = 'Q123')";
}

std::vector<std::string> QuotedWords(const std::string& script) {
    std::vector<std::string> words;
    std::size_t open = script.find('"');
    while (open != std::string::npos) {
        const std::size_t close = script.find('"', open + 1);
        if (close == std::string::npos) break;
        words.push_back(script.substr(open + 1, close - open - 1));
        open = script.find('"', close + 1);
    }
    return words;
}

}  // namespace vosk::procpayroll::quarterly
