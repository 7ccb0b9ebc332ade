// Reader and checker of W-2 wage files (EFW2, the annual file for the Social Security
// Administration), written from the administration's public publication and independent of our
// writer: its field table is its own data file (Efw2Table.h), and the figures of its edits come
// from the tax data (db/taxdata) and its own years file. One submission may be split over several
// files; they are read in order, as one.
//
// It checks each record's length and line end, the record order, each field's kind and whether
// a required field is filled, and the relational edits: the totals and counts of RT, RU and RF,
// Medicare wages against social security wages and tips, social security tax against the year's
// rate times its wage base, the fields that apply only to some employers or jurisdictions.
//
// What it checks in full: 512 characters and CR LF a record (512-byte records back to back with
// lineEnds = false, as the publication also allows), a file of whole records, the record order
// (RA; blocks of RE, RW [RO] [RS]…, RT [RU] [RV]; RF once, last), RT's count = the block's RW,
// RU's = its RO (an RU exactly when the block has RO, an RV only when it has RS), RF's = all RW,
// every RT/RU total = the sum of the block's RW/RO field it names; each field by its kind (the
// publication's character set, upper case but for e-mail addresses, left-justified texts, amounts
// digits only, blanks where blank, codes from their lists, postal abbreviations, SSN and EIN
// rules, e-mail rules), required fields filled; and the relational edits: Medicare wages ≥ social
// security wages + tips (also in RT), social security wages + tips ≤ the year's wage base and tax
// ≤ rate × base, tax without wages, zeros for employment codes Q and X, the household minimum for
// H, third-party sick pay only under an RE that says so, amounts only in fields that apply to the
// block's jurisdiction (Puerto Rico and territory fields), the software vendor code with software
// code 99, the resubmission's id, the agent's EIN, the kind of employer (blank for Puerto Rico), a
// country code only for a foreign address, an RO with something to report. A tax year the table
// does not hold is a fault, and its block is not read.
//
// With --state XX (Options::state) the state defines the RS fields marked federal in the table
// (the state code, and everything from the foreign address on); "PA", "CT" and "MA" files carry
// their own RT and RF, whose state wages and tax must equal the sums of the block's and the file's
// RS (276-297). Those three records were kept from the earlier checker: the states' own
// publications could not be read here to confirm them. --state-blanks lets a state's variant fill
// the federal blanks. Limits: the country code is two capital letters, not checked against the
// publication's list of countries; the top-level domain of an e-mail address is letters, not
// checked against the IANA list.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Efw2Table.h"

namespace vosk::efw2check {

struct Fault {
    std::string file;        // the input the record came from ("" when only one was given)
    std::size_t record = 0;  // 1-based record number in the submission; 0 for the submission
    std::string id;          // the record's identifier as read
    int start = 0, end = 0;  // positions, 0 when the fault is the record's or the file's
    std::string field;
    std::string message;

    // "record N (ID), positions a-b, Field: message" (or "file: message").
    std::string Text() const;
};

struct Options {
    // Records end with CR LF; false reads 512-byte records back to back (the publication allows
    // files without record delimiters, and one state's variant writes them so).
    bool lineEnds = true;
    // Blank fields hold blanks only; false lets a state variant use them for its own fields.
    bool blanksChecked = true;
    // The file's state ("" for the federal file). In a state's file the state defines the RS
    // record after the employee's address; "PA", "CT" and "MA" files carry their own RT and RF,
    // with the sums of the state records.
    std::string state = "";
    // The tax-data folder whose SS entry of the tax year gives the social security rate and
    // wage base; "" is the project's db/taxdata.
    std::string taxDataDir = "";
};

// One input of a submission: a name for the faults (the file's path) and its bytes.
struct Input {
    std::string name;
    std::string_view text;
};

// Every fault of the submission; empty when it is sound.
std::vector<Fault> Check(std::span<const Input> inputs, const Options& options = {});
std::vector<Fault> Check(std::string_view file, const Options& options = {});

// One record of an input split into records, with its 1-based number in the submission.
struct Record {
    std::size_t number = 0;
    std::size_t input = 0;  // the index of the input it came from
    std::string_view text;
    bool ended = true;  // false for a last record without its CR LF
};

// The records of the inputs, numbered through; a piece that is not a whole record is returned as
// it is, and Check reports it.
std::vector<Record> Records(std::span<const Input> inputs, const Options& options = {});

}  // namespace vosk::efw2check
