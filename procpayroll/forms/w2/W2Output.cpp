#include "procpayroll/forms/w2/W2Output.h"

#include <cctype>

#include "platform/registry/home.h"

namespace vosk::w2print {

namespace {

std::string Std(const CString& text) {
    return static_cast<const char*>(text);
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
    const std::string t(tail);
    if (text.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - t.size() + i])) !=
            std::tolower(static_cast<unsigned char>(t[i])))
            return false;
    return true;
}

// The pieces the made names share: <co>W2<yy><prefix>.
std::string MadeStem(const W2NameInputs& in) {
    return Std(in.co) + "W2" + Std(in.year2) + Std(in.prefix);
}

std::string MadeName(const W2NameInputs& in) {
    if (in.single) return MadeStem(in) + "_Single_" + Std(in.singleEmployeeId) + ".PDF";
    return MadeStem(in) + "_" + Std(in.timeStamp) + ".PDF";
}

}  // namespace

W2Document::W2Document(const W2Stock& stock, Sink sink, NoteSink notes)
    : printer(this), stock_(stock), sink_(std::move(sink)), notes_(std::move(notes)) {}

CString W2EscapeMarkup(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        switch (text[i]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += text[i];
                break;
        }
    }
    return out;
}

std::string W2HomeOutputFolder() {
    return vosk::FilesHome() + "/output/";
}

std::string W2LocalPath(const CString& jobPath, const std::string& homeOutput) {
    std::string path = Std(jobPath);
    if (path.size() >= 3 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        path = homeOutput + path.substr(3);
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    return path;
}

CString W2TimeStamp(const COleDateTime& now) {
    return now.Format("%Y%m%d%H%M%S");
}

std::string W2PortalFileName(const W2NameInputs& in) {
    return MadeName(in);
}

std::string W2FinalPdfName(const W2NameInputs& in) {
    if (in.documentsPortalOnly) return in.portalFolder + MadeName(in);
    std::string folder = W2LocalPath(in.pdfPath, in.homeOutput);
    if (EndsWithNoCase(folder, ".pdf")) return folder;
    if (folder.empty()) return in.homeOutput + MadeName(in);
    if (folder.back() == '/') folder.pop_back();
    return folder + "/" + MadeName(in);
}

std::string W2ErrorReportFolder(const CString& pdfPath, const std::string& homeOutput) {
    std::string folder = W2LocalPath(pdfPath, homeOutput);
    if (EndsWithNoCase(folder, ".pdf")) {
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string W2PortalDescriptor(const W2DescriptorInputs& in) {
    const CString date = in.yearEnd.Format("%m/%d/%Y"), begin = in.yearEnd.Format("01/01/%Y"),
                  year = in.yearEnd.Format("%Y");
    auto element = [](const char* name, const CString& value) {
        return "<" + std::string(name) + ">" + Std(W2EscapeMarkup(value)) + "</" + name + ">\n";
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    x += "<Document JobID=\"" + Std(W2EscapeMarkup(in.jobId)) + "\"  DocumentVersion=\"1\">\n";
    x += element("Title", in.title);
    x += element("OriginalFileName", in.portalFileName);
    x += element("Description", in.formCode + " forms for " + year + ".");
    x += "<CalendarID/>\n";
    x += element("IsActive", "true");
    x += element("DocumentType", in.documentType);
    x += element("Co", in.co);
    x += element("EffectiveDate", date);
    x += "<ExpirationDate/>\n";
    x += "<PassCode/>\n";
    x += element("PeriodBegin", begin);
    x += element("PeriodEnd", date);
    x += element("FolderName", "Tax");
    x += element("LastChangeUser", "Torvik");
    x += "<DocumentAttributes>\n";
    const std::pair<const char*, CString> attributes[] = {{"Category", "Tax Form"}, {"Form Code", in.formCode}};
    for (const auto& [name, value] : attributes) {
        x += "\t<DocumentAttribute>\n";
        x += "\t\t" + element("AttributeName", name);
        x += "\t\t" + element("AttributeValue", value);
        x += "\t</DocumentAttribute>\n";
    }
    x += "</DocumentAttributes>\n";
    if (!in.singleEmployeeId.IsEmpty())
        x += "<Employee><Id>" + Std(W2EscapeMarkup(in.singleEmployeeId)) + "</Id></Employee>";
    x += "</Document>";
    if (!in.crlf) return x;
    std::string out;
    for (char ch : x) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

bool W2WriteInPlace(const std::string& path, const std::string& bytes, std::string* why,
                    const std::function<void()>& beforeRename) {
    try {
        vosk::forms::WriteFileInPlace(path, bytes, beforeRename);
        return true;
    } catch (const vosk::forms::CanvasError& e) {
        if (why) *why = e.what();
        return false;
    }
}

bool W2WriteInPlace(const std::string& path, const vosk::forms::PdfWriter& pdf, std::string* why,
                    const std::function<void()>& beforeRename) {
    try {
        pdf.WriteInPlace(path, beforeRename);
        return true;
    } catch (const vosk::forms::CanvasError& e) {
        if (why) *why = e.what();
        return false;
    }
}

}  // namespace vosk::w2print
