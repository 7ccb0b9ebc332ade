#include "platform/print/PclConvert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vosk::forms {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The size and FNV-1a digest of a file's bytes, as the plan's first line names them.
std::string Stamp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CanvasError("Cannot read " + path + ": " + std::strerror(errno));
    std::uint64_t hash = 1469598103934665603ull, size = 0;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        for (std::streamsize i = 0; i < n; ++i) {
            hash ^= static_cast<unsigned char>(buffer[i]);
            hash *= 1099511628211ull;
        }
        size += static_cast<std::uint64_t>(n);
    }
    if (in.bad()) throw CanvasError("Cannot read " + path);
    char line[64];
    std::snprintf(line, sizeof line, "vosk-pcl-plan %" PRIu64 " %016" PRIx64, size, hash);
    return line;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

std::string PlanFileOf(const std::string& pclFile) { return pclFile + ".plan"; }

void SavePlanBeside(const std::string& pclFile, const PagePlan& plan) {
    WriteFileInPlace(PlanFileOf(pclFile), Stamp(pclFile) + "\n" + SavePlan(plan));
}

std::optional<PagePlan> LoadPlanBeside(const std::string& pclFile, std::string* why) {
    auto fail = [&](const std::string& reason) -> std::optional<PagePlan> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const std::string planFile = PlanFileOf(pclFile);
    if (!Exists(planFile)) return fail("the file has no page plan beside it (" + planFile + ")");
    const std::string text = ReadAll(planFile);
    const std::size_t end = text.find('\n');
    try {
        if (end == std::string::npos || text.compare(0, end, Stamp(pclFile)) != 0)
            return fail("its page plan " + planFile + " was made by other bytes than the file holds");
        return LoadPlan(std::string_view(text).substr(end + 1));
    } catch (const CanvasError& e) {
        return fail(std::string("its page plan cannot be read: ") + e.what());
    }
}

void JoinPlansBeside(const std::vector<std::string>& inputs, const std::string& output) {
    std::optional<PagePlan> joined;
    for (const std::string& input : inputs) {
        if (!Exists(PlanFileOf(input))) continue;
        std::string why;
        std::optional<PagePlan> plan = LoadPlanBeside(input, &why);
        if (!plan) throw CanvasError(input + ": " + why);
        if (!joined) {
            joined.emplace(plan->unitsPerInch(), plan->widthInches(), plan->heightInches());
        } else if (plan->unitsPerInch() != joined->unitsPerInch() || plan->widthInches() != joined->widthInches() ||
                   plan->heightInches() != joined->heightInches()) {
            throw CanvasError(input + ": its pages are of another paper or unit than the files before it");
        }
        // Pages are joined as they stand; faces are numbered after the ones already there.
        const int faceBase = static_cast<int>(joined->faces().size());
        for (const auto& face : plan->faces()) {
            const int n = joined->AddFace(face.macroId, face.macro);
            for (const auto& item : face.items()) joined->face(n).Add(item);
        }
        for (const auto& page : plan->pages()) {
            Page& p = joined->AddPage(page.face < 0 ? -1 : page.face + faceBase);
            p.landscape = page.landscape;
            for (const auto& item : page.items()) p.Add(item);
        }
    }
    if (joined) SavePlanBeside(output, *joined);
}

void CopyPlanBeside(const std::string& from, const std::string& to) {
    if (!Exists(PlanFileOf(from))) return;
    std::string why;
    std::optional<PagePlan> plan = LoadPlanBeside(from, &why);
    if (!plan) throw CanvasError(from + ": " + why);
    SavePlanBeside(to, *plan);
}

void RemovePlanBeside(const std::string& pclFile) { ::unlink(PlanFileOf(pclFile).c_str()); }

std::string ConvertPclToPdf(const std::string& in, const std::string& out,
                            const std::function<void(const std::string&)>& info) {
    if (!Exists(in)) return "Source file not found to convert to PDF: '" + in + "'";
    // The output is made (empty) first: a folder it cannot be made in is known before any work.
    {
        std::ofstream make(out, std::ios::binary | std::ios::trunc);
        if (!make) return "Unable to create the output file in the path specified: " + out;
    }
    if (!Exists(in)) return "Input PCL file not found to convert: '" + in + "'";
    if (info) info("Drawing the PDF from the page plan of the PCL file.");
    std::string why;
    std::optional<PagePlan> plan = LoadPlanBeside(in, &why);
    try {
        if (plan) WriteFileInPlace(out, RenderPdf(*plan));
    } catch (const CanvasError& e) {
        plan.reset();
        why = e.what();
    }
    if (!plan) {
        // No PDF was made: the empty output made above is not left to pass for one.
        ::unlink(out.c_str());
        return "Unable to convert file: '" + in + "'   Error: " + why;
    }
    if (!Exists(out)) return "Converted PDF file not found: '" + out + "'";
    return {};
}

}  // namespace vosk::forms
