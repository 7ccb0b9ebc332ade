// The job system's own step for "ReportPrint" jobs: a report of the installation's report library
// drawn as a PDF through the page canvas (platform/print) and, unless it is exported,
// printed on a printer of the system's list as a "FileHandler" print is.
//
// A report is data (SReportDef and SReportColumn, db/schema/405): its title and subtitle, where
// its rows come from, its parameters with their defaults, its columns (heading, field, width in
// inches, format, whether it is totalled) and the field it groups by. Its rows are
//   - "query": the rows of a SQL query on the job's data source. A parameter stands in the query
//     as {Name} and is bound as a value, never written into the text;
//   - "listedFiles": the lines of the files that the file named by a parameter lists, one name a
//     line, in order; each row has the fields "File" (the listed file), "LineNumber" and "Line".
//     A listed file that cannot be read is a row of its own saying so.
// The title and subtitle may name parameters as {Name} too. A row of a new value of the group
// field starts its group with the group title ({value} the value); each group of a report with
// totalled columns ends with a total line, and the report with its total. Formats: "text",
// "fixed" (a fixed-width font, blanks kept), "number", "money" (two places, grouped by
// thousands), "date" (mm/dd/yyyy); numbers and money stand right in their column, and a text
// wider than its column goes on over the lines below: nothing is cut.
//
// A parameter's value is, in this order of precedence: the job's "Parameters", its "Formulas",
// then "ReportDate" and "Company" as the parameters {ReportDate} (mm/dd/yyyy) and {Company},
// then a key of the job's own block of the same name (so a block that carries a report's
// values as keys of its own works), then the definition's default.
#pragma once

#include <string>
#include <vector>

#include "outside/jobs/progress.h"

namespace vosk::jobs {

// The ProgID the "ReportPrint" job class names in SJobClass, and the class itself.
inline constexpr const char* kReportPrintProgId = "VoskJobs.ReportPrint";
inline constexpr const char* kReportPrintJobClass = "ReportPrint";

// What a ReportPrint job carries: Pack() is its property block.
//   "Report"      the report's name (a block with "ReportCode" instead names it so too)
//   "LibraryPath" the library path, when the name alone is not enough
//   "Parameters"  a packed block of parameter values
//   "Formulas"    the report's additional formulas, a packed block
//   "ReportDate"  the date the report reports on (a date value)
//   "Company"     the company the report is run for (empty: every company)
//   "Printer"     the code of a printer of the system (SPrinter; "ReportPrinterName" too); empty:
//                 nothing is printed
//   "Export"      1: the report is exported to "Output" and not printed
//   "ExportFormat" "PDF" (empty reads as "PDF"); any other format is refused
//   "Output"      the PDF file; empty: <home>/output/reports/<report>-<job>.pdf
struct ReportJob {
    std::string report, libraryPath, parameters, formulas;
    double reportDate = 0;
    std::string company, printer;
    bool exported = false;
    std::string exportFormat, output;

    std::string Pack() const;
    static ReportJob Unpack(const std::string& properties);
};

// One column of a report.
struct ReportColumn {
    std::string heading, field, format = "text";
    double width = 1;  // inches
    bool total = false;
};

// A report of the library.
struct ReportDefinition {
    std::string name, libraryPath, title, subtitle, source = "query", query;
    std::string parameters;  // packed: each parameter with its default
    std::string additionalFormulas;
    std::string groupField, groupTitle;
    bool exportOptionA = false;
    bool landscape = false;
    std::vector<ReportColumn> columns;
};

// The reports of the library path and of the name given (an empty one chooses nothing), in
// library path and name order. Throws std::runtime_error when the library cannot be read.
std::vector<ReportDefinition> ReportDefinitions(const std::string& dsn, const std::string& libraryPath,
                                                const std::string& name);
// The report of that name (and library path, when not empty) on the data source. False, with
// `error` saying why, when there is none or the library cannot be read.
bool LoadReportDefinition(const std::string& dsn, const std::string& name, const std::string& libraryPath,
                          ReportDefinition* definition, std::string* error);

// A report's rows: its field names and the rows' values as texts (NULL as empty, dates as the
// database writes them).
struct ReportRows {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
};

// The report drawn as a PDF document of the job's values: its parameters resolved as above, its
// rows read from `dsn`. Throws std::runtime_error naming what failed (a query, a parameter file).
std::string RenderReport(const ReportDefinition& definition, const std::string& dsn, const std::string& properties);

// Runs the job with the packed `properties` on the data source `dsn`; its lines go to
// `progress`, which gets one Goodbye. A report the library lacks, a refused export format, a
// failing query or a PDF that cannot be written fail the job naming why; a failed print fails it
// in the print's words and the PDF stays.
void RunReportPrintJob(const std::string& job, const std::string& dsn, const std::string& properties,
                       IKVTProgress* progress);

}  // namespace vosk::jobs
