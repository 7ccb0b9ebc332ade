#include "outside/jobs/ReportPrint.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "outside/jobs/FileHandler.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"
#include "platform/registry/home.h"
#include "platform/sql/sql.h"
#include "platform/print/Canvas.h"

namespace vosk::jobs {

namespace {

void Say(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const std::string& text) {
    BSTR b = vosk::AllocBstrFromAnsi(text.c_str());
    (progress->*member)(b);
    SysFreeString(b);
}

std::string Value(const CPropertiesBlock& block, const char* key) { return static_cast<const char*>(block.GetValue(key)); }

std::string DateText(double date) {
    if (date == 0) return "";
    return static_cast<const char*>(COleDateTime(date).Format("%m/%d/%Y"));
}

std::string DbText(CException* e) {
    char text[512] = "";
    e->GetErrorMessage(text, sizeof text);
    e->Delete();
    return text;
}

// The parameters of one run, by name (letter case ignored), as the header tells their precedence.
class Parameters {
public:
    Parameters(const ReportDefinition& definition, const std::string& properties)
        : job_(properties.c_str(), 10, 0, 1), defaults_(definition.parameters.c_str(), 10, 0, 1) {
        const ReportJob values = ReportJob::Unpack(properties);
        given_.Unpack(values.parameters.c_str());
        formulas_.Unpack(values.formulas.c_str());
        reportDate_ = DateText(values.reportDate);
        company_ = values.company;
    }

    std::string operator()(const std::string& name) const {
        CString value;
        if (given_.GetValue(name.c_str(), value)) return static_cast<const char*>(value);
        if (formulas_.GetValue(name.c_str(), value)) return static_cast<const char*>(value);
        if (strcasecmp(name.c_str(), "ReportDate") == 0) return reportDate_;
        if (strcasecmp(name.c_str(), "Company") == 0) return company_;
        if (job_.GetValue(name.c_str(), value)) return static_cast<const char*>(value);
        return Value(defaults_, name.c_str());
    }

    // The text with each {Name} replaced by `place(value)`.
    template <class Place>
    std::string Fill(const std::string& text, Place place) const {
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t open = text.find('{', at);
            const std::size_t close = open == std::string::npos ? open : text.find('}', open);
            if (close == std::string::npos) {
                out += text.substr(at);
                break;
            }
            const std::string name = text.substr(open + 1, close - open - 1);
            if (!IsName(name)) {  // "{call ...}" and other braces are the text's own
                out += text.substr(at, open + 1 - at);
                at = open + 1;
                continue;
            }
            out += text.substr(at, open - at);
            out += place((*this)(name));
            at = close + 1;
        }
        return out;
    }
    std::string Fill(const std::string& text) const {
        return Fill(text, [](const std::string& v) { return v; });
    }

private:
    static bool IsName(const std::string& name) {
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
        for (char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        return true;
    }
    CPropertiesBlock job_, defaults_, given_, formulas_;
    std::string reportDate_, company_;
};

std::vector<std::string> Lines(const std::string& path, bool* readable) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    *readable = static_cast<bool>(in);
    for (std::string line; in && std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

ReportRows ReadRows(const ReportDefinition& def, const std::string& dsn, const Parameters& params) {
    ReportRows out;
    if (strcasecmp(def.source.c_str(), "listedFiles") == 0) {
        out.fields = {"File", "LineNumber", "Line"};
        const std::string list = params(def.query);
        bool readable = false;
        const std::vector<std::string> files = Lines(list, &readable);
        if (!readable)
            throw std::runtime_error("The list of files of parameter " + def.query + " cannot be read: " +
                                     (list.empty() ? std::string("no file is named") : list));
        for (const std::string& file : files) {
            if (file.empty()) continue;
            const std::vector<std::string> lines = Lines(file, &readable);
            if (!readable) out.rows.push_back({file, "", "(the file cannot be read)"});
            for (std::size_t i = 0; i < lines.size(); ++i) out.rows.push_back({file, std::to_string(i + 1), lines[i]});
        }
        return out;
    }
    if (strcasecmp(def.source.c_str(), "query") != 0)
        throw std::runtime_error("The report " + def.name + " has rows of an unknown source \"" + def.source + "\"");
    std::vector<std::string> values;
    const std::string sql = params.Fill(def.query, [&](const std::string& v) {
        values.push_back(v);
        return std::string("?");
    });
    try {
        CKVTDatabase db(dsn.c_str());
        vosk::sql::BatchResult result = db.Run(sql.c_str(), values);
        if (result.resultSets.empty()) return out;
        const vosk::sql::ResultSet& set = result.resultSets.front();
        for (const auto& c : set.columns) out.fields.push_back(c.name);
        for (const auto& row : set.rows) {
            std::vector<std::string> texts;
            for (const auto& v : row) texts.push_back(v.AsText());
            out.rows.push_back(std::move(texts));
        }
    } catch (CException* e) {
        throw std::runtime_error("The query of the report " + def.name + " failed: " + DbText(e));
    } catch (const vosk::sql::Error& e) {
        throw std::runtime_error("The query of the report " + def.name + " failed: " + e.what());
    }
    return out;
}

bool Numeric(const std::string& format) { return format == "money" || format == "number"; }

std::string Grouped(const std::string& digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string Money(double value) {
    std::string text = static_cast<const char*>(fmt(value, 2));
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    const std::size_t dot = text.find('.');
    return (negative ? "-" : "") + Grouped(text.substr(0, dot)) + text.substr(dot);
}

std::string Number(double value) {
    std::string text = static_cast<const char*>(fmt(value, 4));
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text == "-0" ? "0" : text;
}

std::string Formatted(const std::string& value, const std::string& format) {
    if (format == "money" || format == "number") {
        if (value.empty()) return "";
        const double v = std::strtod(value.c_str(), nullptr);
        return format == "money" ? Money(v) : Number(v);
    }
    if (format == "date") {
        // "yyyy-mm-dd hh:mm:ss.fff" as the database writes dates.
        if (value.size() >= 10 && value[4] == '-' && value[7] == '-')
            return value.substr(5, 2) + "/" + value.substr(8, 2) + "/" + value.substr(0, 4);
    }
    return value;
}

// The page layout of a report, in points from the paper's top-left corner.
class ReportPages {
public:
    ReportPages(const ReportDefinition& def, std::string title, std::string subtitle)
        : def_(def),
          title_(std::move(title)),
          subtitle_(std::move(subtitle)),
          plan_(kPoints, def.landscape ? 11 : 8.5, def.landscape ? 8.5 : 11) {}

    // A row of cells; a text longer than its column goes on over as many lines as it needs.
    void Row(const std::vector<std::string>& cells, bool bold) {
        std::vector<std::vector<std::string>> lines(def_.columns.size());
        std::size_t height = 1;
        for (std::size_t i = 0; i < def_.columns.size(); ++i) {
            const ReportColumn& c = def_.columns[i];
            const std::string text = i < cells.size() ? cells[i] : "";
            lines[i] = Numeric(c.format) ? std::vector<std::string>{text} : Wrapped(text, Font(c, bold), c.width * kPoints - 4);
            height = std::max(height, lines[i].size());
        }
        for (std::size_t line = 0; line < height; ++line) {
            Room();
            double x = kMargin;
            for (std::size_t i = 0; i < def_.columns.size(); ++i) {
                const ReportColumn& c = def_.columns[i];
                const double w = c.width * kPoints;
                if (line < lines[i].size() && !lines[i][line].empty())
                    page_->TextInRect(x, y_, x + w - 4, y_ + kLine,
                                      Numeric(c.format) ? vosk::forms::Align::Right : vosk::forms::Align::Left,
                                      lines[i][line], Font(c, bold));
                x += w;
            }
            y_ += kLine;
        }
    }
    // A line of its own across the page (a group's title, a note).
    void Line(const std::string& text, bool bold) {
        Room();
        page_->TextInRect(kMargin, y_, Right(), y_ + kLine, vosk::forms::Align::Left, text,
                          vosk::forms::Font{"Helvetica", kBody, bold});
        y_ += kLine;
    }
    void Gap() {
        if (page_ && y_ > kBodyTop) y_ += kLine / 2;
    }
    void RuleAbove() {
        Room();
        page_->Rule(kMargin, y_ + 1, Right(), y_ + 1, 0.5);
        y_ += 2;
    }
    const vosk::forms::PagePlan& plan() {
        if (!page_) NewPage();
        return plan_;
    }

private:
    static constexpr double kPoints = 72, kMargin = 36, kLine = 12, kBody = 9, kBodyTop = 104;

    static vosk::forms::Font Font(const ReportColumn& c, bool bold) {
        return vosk::forms::Font{c.format == "fixed" ? "Courier" : "Helvetica", kBody, bold};
    }
    // The text cut into pieces that each fit `width` points (at least one letter a piece).
    static std::vector<std::string> Wrapped(const std::string& text, const vosk::forms::Font& font, double width) {
        std::vector<std::string> out;
        std::string piece;
        for (char ch : text) {
            if (!piece.empty() && vosk::forms::TextWidth(font, piece + ch) > width) {
                out.push_back(piece);
                piece.clear();
            }
            piece += ch;
        }
        out.push_back(piece);
        return out;
    }

    double Right() const { return plan_.widthInches() * kPoints - kMargin; }
    double Bottom() const { return plan_.heightInches() * kPoints - 48; }
    void Room() {
        if (!page_ || y_ + kLine > Bottom()) NewPage();
    }
    void NewPage() {
        page_ = &plan_.AddPage();
        ++pages_;
        page_->Text(kMargin, 54, title_, vosk::forms::Font{"Helvetica", 14, true});
        if (!subtitle_.empty()) page_->Text(kMargin, 70, subtitle_, vosk::forms::Font{"Helvetica", 10, false});
        page_->TextInBox(Right() - 100, 54, 100, vosk::forms::Align::Right, "Page " + std::to_string(pages_),
                         vosk::forms::Font{"Helvetica", kBody, false});
        double x = kMargin;
        for (const ReportColumn& c : def_.columns) {
            const double w = c.width * kPoints;
            page_->TextInRect(x, 80, x + w - 4, 80 + kLine,
                              Numeric(c.format) ? vosk::forms::Align::Right : vosk::forms::Align::Left, c.heading,
                              vosk::forms::Font{"Helvetica", kBody, true});
            x += w;
        }
        page_->Rule(kMargin, 94, Right(), 94, 0.75);
        y_ = kBodyTop;
    }

    const ReportDefinition& def_;
    std::string title_, subtitle_;
    vosk::forms::PagePlan plan_;
    vosk::forms::Page* page_ = nullptr;
    int pages_ = 0;
    double y_ = kBodyTop;
};

// The sums of the totalled columns over some rows.
struct Totals {
    std::vector<double> sums;
    bool any = false;
    explicit Totals(std::size_t n) : sums(n, 0.0) {}
};

}  // namespace

std::string ReportJob::Pack() const {
    CPropertiesBlock b;
    b.SetAt("Report", report.c_str());
    b.SetAt("LibraryPath", libraryPath.c_str());
    b.SetAt("Parameters", parameters.c_str());
    b.SetAt("Formulas", formulas.c_str());
    if (reportDate != 0) b.SetAtDate("ReportDate", reportDate);
    b.SetAt("Company", company.c_str());
    b.SetAt("Printer", printer.c_str());
    b.SetAtBool("Export", exported);
    b.SetAt("ExportFormat", exportFormat.c_str());
    b.SetAt("Output", output.c_str());
    return static_cast<const char*>(b.Pack());
}

ReportJob ReportJob::Unpack(const std::string& properties) {
    CPropertiesBlock b(properties.c_str(), 10, 0, 1);
    ReportJob j;
    j.report = Value(b, "Report");
    if (j.report.empty()) j.report = Value(b, "ReportCode");
    j.libraryPath = Value(b, "LibraryPath");
    j.parameters = Value(b, "Parameters");
    j.formulas = Value(b, "Formulas");
    j.reportDate = b.GetValueDate("ReportDate");
    j.company = Value(b, "Company");
    j.printer = Value(b, "Printer");
    if (j.printer.empty()) j.printer = Value(b, "ReportPrinterName");
    j.exported = b.GetValueBool("Export") != 0;
    j.exportFormat = Value(b, "ExportFormat");
    j.output = Value(b, "Output");
    return j;
}

std::vector<ReportDefinition> ReportDefinitions(const std::string& dsn, const std::string& libraryPath,
                                                const std::string& name) {
    std::vector<ReportDefinition> out;
    try {
        CKVTDatabase db(dsn.c_str());
        std::string sql =
            "SELECT CONVERT(varchar(36), reportId), name, libraryPath, title, subtitle, source, query, parameters, "
            "additionalFormulas, groupField, groupTitle, exportOptionA, landscape FROM SReportDef WHERE 1 = 1";
        std::vector<std::string> args;
        if (!libraryPath.empty()) {
            sql += " AND libraryPath = ?";
            args.push_back(libraryPath);
        }
        if (!name.empty()) {
            sql += " AND name = ?";
            args.push_back(name);
        }
        vosk::sql::BatchResult r = db.Run((sql + " ORDER BY libraryPath, name").c_str(), args);
        if (r.resultSets.empty()) return out;
        for (const auto& row : r.resultSets[0].rows) {
            ReportDefinition d;
            d.name = row[1].AsText();
            d.libraryPath = row[2].AsText();
            d.title = row[3].AsText();
            d.subtitle = row[4].AsText();
            d.source = row[5].AsText().empty() ? "query" : row[5].AsText();
            d.query = row[6].AsText();
            d.parameters = row[7].AsText();
            d.additionalFormulas = row[8].AsText();
            d.groupField = row[9].AsText();
            d.groupTitle = row[10].AsText();
            d.exportOptionA = row[11].AsInteger() != 0;
            d.landscape = row[12].AsInteger() != 0;
            vosk::sql::BatchResult cols = db.Run(
                "SELECT heading, field, width, format, total FROM SReportColumn WHERE reportId = ? ORDER BY position",
                {row[0].AsText()});
            if (!cols.resultSets.empty())
                for (const auto& c : cols.resultSets[0].rows) {
                    ReportColumn column;
                    column.heading = c[0].AsText();
                    column.field = c[1].AsText();
                    column.width = c[2].IsNull() ? 1 : c[2].AsDouble();
                    column.format = c[3].AsText().empty() ? "text" : c[3].AsText();
                    for (char& ch : column.format) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    column.total = c[4].AsInteger() != 0;
                    d.columns.push_back(std::move(column));
                }
            out.push_back(std::move(d));
        }
    } catch (CException* e) {
        throw std::runtime_error("The report library cannot be read: " + DbText(e));
    } catch (const vosk::sql::Error& e) {
        throw std::runtime_error(std::string("The report library cannot be read: ") + e.what());
    }
    return out;
}

bool LoadReportDefinition(const std::string& dsn, const std::string& name, const std::string& libraryPath,
                          ReportDefinition* definition, std::string* error) {
    try {
        std::vector<ReportDefinition> found = ReportDefinitions(dsn, libraryPath, name);
        if (found.empty()) {
            *error = "The report " + name + (libraryPath.empty() ? "" : " of " + libraryPath) +
                     " is not in the report library";
            return false;
        }
        *definition = std::move(found.front());
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

std::string RenderReport(const ReportDefinition& def, const std::string& dsn, const std::string& properties) {
    const Parameters params(def, properties);
    const ReportRows rows = ReadRows(def, dsn, params);
    // Each column's place among the row's fields (-1: the rows have no such field).
    std::vector<int> at;
    for (const ReportColumn& c : def.columns) {
        int found = -1;
        for (std::size_t i = 0; i < rows.fields.size(); ++i)
            if (strcasecmp(rows.fields[i].c_str(), c.field.c_str()) == 0) found = static_cast<int>(i);
        if (found < 0)
            throw std::runtime_error("The report " + def.name + " has a column of the field " + c.field +
                                     ", which its rows do not have");
        at.push_back(found);
    }
    int group = -1;
    for (std::size_t i = 0; !def.groupField.empty() && i < rows.fields.size(); ++i)
        if (strcasecmp(rows.fields[i].c_str(), def.groupField.c_str()) == 0) group = static_cast<int>(i);
    if (!def.groupField.empty() && group < 0)
        throw std::runtime_error("The report " + def.name + " groups by the field " + def.groupField +
                                 ", which its rows do not have");
    bool totalled = false;
    for (const ReportColumn& c : def.columns) totalled = totalled || c.total;

    ReportPages pages(def, params.Fill(def.title), params.Fill(def.subtitle));
    Totals groupTotals(def.columns.size()), reportTotals(def.columns.size());
    auto totalLine = [&](const std::string& label, const Totals& t) {
        std::vector<std::string> cells(def.columns.size());
        for (std::size_t i = 0; i < def.columns.size(); ++i)
            if (def.columns[i].total)
                cells[i] = def.columns[i].format == "money" ? Money(round(t.sums[i], 2)) : Number(t.sums[i]);
        if (!cells.empty() && !def.columns[0].total) cells[0] = label;
        pages.RuleAbove();
        pages.Row(cells, true);
    };
    std::string current;
    bool first = true;
    for (const auto& row : rows.rows) {
        if (group >= 0 && (first || row[group] != current)) {
            if (!first && totalled) totalLine("Total " + current, groupTotals);
            groupTotals = Totals(def.columns.size());
            current = row[group];
            pages.Gap();
            std::string title = def.groupTitle.empty() ? "{value}" : def.groupTitle;
            for (std::size_t p = title.find("{value}"); p != std::string::npos; p = title.find("{value}", p + current.size()))
                title.replace(p, 7, current);
            pages.Line(title, true);
        }
        first = false;
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const std::string& value = row[at[i]];
            cells.push_back(Formatted(value, def.columns[i].format));
            if (def.columns[i].total && !value.empty()) {
                const double v = std::strtod(value.c_str(), nullptr);
                groupTotals.sums[i] += v;
                reportTotals.sums[i] += v;
            }
        }
        pages.Row(cells, false);
    }
    if (rows.rows.empty()) pages.Line("There is nothing to report.", false);
    if (totalled && !rows.rows.empty()) {
        if (group >= 0) totalLine("Total " + current, groupTotals);
        pages.Gap();
        totalLine("Report total", reportTotals);
    }
    return vosk::forms::RenderPdf(pages.plan());
}

void RunReportPrintJob(const std::string& job, const std::string& dsn, const std::string& properties,
                       IKVTProgress* progress) {
    const ReportJob values = ReportJob::Unpack(properties);
    Say(progress, &IKVTProgress::UpdateTitle, "Report " + values.report);
    auto fail = [&](const std::string& why) {
        Say(progress, &IKVTProgress::AddError, why);
        progress->Goodbye(-1);
    };
    if (values.report.empty()) return fail("The job names no report (Report)");
    if (!values.exportFormat.empty() && strcasecmp(values.exportFormat.c_str(), "PDF") != 0)
        return fail("The report " + values.report + " cannot be exported as " + values.exportFormat +
                    ": reports are made as PDF files");
    ReportDefinition def;
    std::string error;
    if (!LoadReportDefinition(dsn, values.report, values.libraryPath, &def, &error)) return fail(error);

    std::string output = values.output;
    if (output.empty())
        output = vosk::FilesHome() + "/output/reports/" + values.report + (job.empty() ? "" : "-" + job) + ".pdf";
    Say(progress, &IKVTProgress::UpdateAction, "Drawing the report " + values.report);
    try {
        const std::string pdf = RenderReport(def, dsn, properties);
        const std::filesystem::path folder = std::filesystem::path(output).parent_path();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        vosk::forms::WriteFileInPlace(output, pdf);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    Say(progress, &IKVTProgress::UpdateInfo, "The report " + values.report + " is " + output);
    if (values.exported || values.printer.empty()) {
        progress->Goodbye(0);
        return;
    }

    // Printed as a "FileHandler" print is: the file handler's lines become this job's own.
    CPropertiesBlock print;
    print.SetAt("Command", "Print");
    print.SetAt("Input", output.c_str());
    print.SetAt("Output", values.printer.c_str());
    Progress* inner = Progress::Create();
    RunFileHandlerJob(job, dsn, static_cast<const char*>(print.Pack()), static_cast<IKVTProgress*>(inner));
    for (const ProgressEvent& e : inner->Events()) {
        if (e.kind == "info") Say(progress, &IKVTProgress::UpdateInfo, e.text);
        if (e.kind == "action") Say(progress, &IKVTProgress::UpdateAction, e.text);
        if (e.kind == "warning") Say(progress, &IKVTProgress::AddWarning, e.text);
        if (e.kind == "error") Say(progress, &IKVTProgress::AddError, e.text);
    }
    const LONG code = inner->HasGoodbye() ? inner->GoodbyeCode() : -1;
    inner->Release();
    progress->Goodbye(code);
}

}  // namespace vosk::jobs
