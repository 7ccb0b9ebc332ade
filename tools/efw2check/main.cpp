// vosk-efw2check: reads a W-2 wage file (EFW2), or one submission split over several files, and
// prints each fault with its record, positions and field. Status 0 for a sound submission, 1 when
// faults were found or a file cannot be read, 2 for a usage error.
#include "Efw2Check.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: vosk-efw2check [--no-line-ends] [--state-blanks] [--state XX] [--tax-data DIR] FILE...\n"
    "  reads an EFW2 wage file record by record and prints every fault; several FILEs are one\n"
    "  submission split over them, read in the order given\n"
    "  --no-line-ends  records are 512 bytes back to back, without CR LF\n"
    "  --state-blanks  a state's variant may fill the fields the federal layout leaves blank\n"
    "  --state XX      the file's state: the state defines its RS fields after the address;\n"
    "                  PA, CT and MA total their state records in RT and RF\n"
    "  --tax-data DIR  the tax data giving the year's social security rate and wage base\n"
    "                  (default: the project's db/taxdata)\n";

}  // namespace

int main(int argc, char** argv) {
    vosk::efw2check::Options options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--no-line-ends") options.lineEnds = false;
        else if (a == "--state-blanks") options.blanksChecked = false;
        else if (a == "--state" && i + 1 < argc) options.state = argv[++i];
        else if (a == "--tax-data" && i + 1 < argc) options.taxDataDir = argv[++i];
        else if (!a.empty() && a[0] != '-') paths.emplace_back(a);
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (paths.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    std::vector<std::string> texts;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "vosk-efw2check: cannot read " << path << "\n";
            return 1;
        }
        texts.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<vosk::efw2check::Input> inputs;
    for (std::size_t i = 0; i < paths.size(); ++i) inputs.push_back({paths[i], texts[i]});
    std::string submission = paths[0];
    for (std::size_t i = 1; i < paths.size(); ++i) submission += " + " + paths[i];

    auto faults = vosk::efw2check::Check(inputs, options);
    for (const auto& f : faults) std::cout << (f.file.empty() ? submission : f.file) << ": " << f.Text() << "\n";
    if (faults.empty()) std::cout << submission << ": sound\n";
    return faults.empty() ? 0 : 1;
}
