#include "outside/jobs/pdfjobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

// qpdf 11 and later: its own pointer type is not used, so its transition warning is turned off.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "outside/jobs/FileHandler.h"
#include "outside/jobs/filecopy.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"

namespace vosk::jobs {

namespace {

void Say(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const std::string& text) {
    BSTR b = vosk::AllocBstrFromAnsi(text.c_str());
    (progress->*member)(b);
    SysFreeString(b);
}

bool Flushed(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

void RunCombinePdfJob(const std::string& job, const std::string& properties, IKVTProgress* progress) {
    (void)job;
    CPropertiesBlock block(properties.c_str(), 10, 0, 1);
    const std::string listFile = static_cast<const char*>(block.GetValue("PdfFileList"));
    const std::string output = static_cast<const char*>(block.GetValue("Filename"));
    const bool sort = block.GetValueBool("Sort") != 0, remove = block.GetValueBool("DeleteFiles") != 0;
    Say(progress, &IKVTProgress::UpdateTitle, "Combine PDF forms: " + output);
    auto fail = [&](const std::string& why) {
        Say(progress, &IKVTProgress::AddError, why);
        progress->Goodbye(-1);
    };
    if (output.empty()) return fail("The job names no file to combine the PDFs into (Filename)");
    std::vector<std::string> inputs;
    {
        std::ifstream in(listFile, std::ios::binary);
        if (listFile.empty() || !in) return fail("The list of PDFs to combine cannot be read: " + listFile);
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty()) inputs.push_back(line);
        }
    }
    if (inputs.empty()) return fail("The list of PDFs to combine names none: " + listFile);
    bool anyThere = false;
    for (const std::string& f : inputs) anyThere = anyThere || RegularFile(f);
    if (!anyThere && RegularFile(output)) {
        // A try taken again after a good one whose inputs are gone: the joined file stands.
        Say(progress, &IKVTProgress::UpdateInfo, "The PDFs were combined into " + output + " already");
        progress->Goodbye(0);
        return;
    }
    for (const std::string& f : inputs)
        if (!RegularFile(f)) return fail("A PDF to combine does not exist: " + f + "; nothing was combined");
    if (sort) std::stable_sort(inputs.begin(), inputs.end());

    const std::string part = output + ".part";
    Say(progress, &IKVTProgress::UpdateAction, "Combining " + std::to_string(inputs.size()) + " PDFs into " + output);
    std::size_t pages = 0;
    try {
        // The inputs stay open until the joined file is written: its pages are copied from them then.
        std::vector<std::unique_ptr<QPDF>> opened;
        QPDF joined;
        joined.emptyPDF();
        QPDFPageDocumentHelper into(joined);
        for (const std::string& f : inputs) {
            auto pdf = std::make_unique<QPDF>();
            pdf->setSuppressWarnings(true);
            try {
                pdf->processFile(f.c_str());
                for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
                    into.addPage(page, false);
                    ++pages;
                }
            } catch (const std::exception& e) {
                throw std::runtime_error(f + " cannot be read as a PDF: " + e.what());
            }
            opened.push_back(std::move(pdf));
        }
        QPDFWriter writer(joined, part.c_str());
        writer.setStaticID(false);
        writer.write();
    } catch (const std::exception& e) {
        ::unlink(part.c_str());
        return fail(std::string("The PDFs were not combined: ") + e.what());
    }
    if (!Flushed(part) || ::rename(part.c_str(), output.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(part.c_str());
        return fail("The combined PDF " + output + " cannot be put in place: " + why);
    }
    Say(progress, &IKVTProgress::UpdateInfo,
        "Combined " + std::to_string(inputs.size()) + " PDFs (" + std::to_string(pages) + " pages) into " + output);
    if (remove) {
        for (const std::string& f : inputs)
            if (f != output && ::unlink(f.c_str()) != 0)
                Say(progress, &IKVTProgress::AddWarning,
                    "The combined PDF " + f + " could not be deleted: " + std::strerror(errno));
    }
    progress->Goodbye(0);
}

void RunPrintDocumentsJob(const std::string& job, const std::string& dsn, const std::string& properties,
                          IKVTProgress* progress) {
    CPropertiesBlock block(properties.c_str(), 10, 0, 1);
    block.SetAt("Command", "Print");
    RunFileHandlerJob(job, dsn, static_cast<const char*>(block.Pack()), progress);
}

}  // namespace vosk::jobs
