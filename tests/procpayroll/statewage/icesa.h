// A strict reader of the ICESA wage files (California, Pennsylvania, Illinois, Massachusetts),
// written from the published ICESA record layout and each state's own use of it, sharing nothing
// with the writers' layout tables: every record one line of the state's length ending CR LF (the
// last Illinois record without one), only printable ASCII, the records in their order (A, B, then
// per employer E, its S records and its T, then F, as the state has them), each field of the table
// below of its kind, and each employer's T record counting and summing its S records.
//
// Field sources: the ICESA format ("ICESA Format, Exhibit B - Record Formats", Maryland Division of
// Labor and Industry's copy of the Interstate Conference of Employment Security Agencies'
// publication): S 1 "S", 2-10 the social security number (nine digits; "I" and eight blanks where
// the state takes an unknown number so), 11-30 the last name, 31-42 the first name, 50-63 the
// quarter's total gross wages, 64-77 its unemployment insurance total wages; T 1 "T", 2-8 the
// employer's number of employees, 13-26 its gross wages, 27-40 its unemployment insurance total
// wages. California's DE 9C, Pennsylvania's UC-2A, Illinois's UI-3/40 and Massachusetts's wage
// report files keep these places; Massachusetts reports gross wages, California and Illinois
// unemployment wages, Pennsylvania both; Illinois's records are 276 characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vosk::test::icesa {

enum class Kind { Digits, Text, Ssn };

struct Field {
    char record;
    int from, to;  // 1-based, both included
    Kind kind;
    const char* name;
};

// A state's use of the format: its records' length, the record letters in the order a file holds
// them, its fields, and the S field each T field sums (0 when the state has none).
struct StateLayout {
    const char* state;
    size_t length;
    std::string fileHead, fileTail;  // the records before the first E and after the last T
    bool lastWithoutLineEnd;
    bool employerRecord;  // an E record heads each employer
    int grossFrom, uiFrom;  // S positions of gross and UI wages the T sums (0: none)
};

inline const std::vector<StateLayout>& Layouts() {
    static const std::vector<StateLayout> layouts = {
        {"CA", 275, "", "", false, true, 0, 64},
        {"PA", 275, "AB", "F", false, true, 50, 64},
        {"IL", 276, "AB", "F", true, true, 0, 64},
        {"MA", 275, "A", "F", false, true, 50, 0},
    };
    return layouts;
}

inline const StateLayout* LayoutOf(const std::string& state) {
    for (const StateLayout& l : Layouts())
        if (state == l.state) return &l;
    return nullptr;
}

// The faults the reader finds in `bytes`, each naming the record (its line, 1-based) and the field.
inline std::vector<std::string> Read(const std::string& state, const std::string& bytes) {
    std::vector<std::string> faults;
    const StateLayout* layout = LayoutOf(state);
    if (!layout) return {"no ICESA layout of " + state};
    auto fault = [&](size_t line, const std::string& what) {
        faults.push_back("record " + std::to_string(line) + ": " + what);
    };
    // The records: split at CR LF only; a lone CR or LF is a fault of its record.
    std::vector<std::string> records;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            if (!layout->lastWithoutLineEnd) fault(records.size() + 1, "the file does not end with CR LF");
            records.push_back(bytes.substr(at));
            break;
        }
        records.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    if (layout->lastWithoutLineEnd && !bytes.empty() && bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
        fault(records.size(), "the last record ends with CR LF");

    const std::vector<Field> fields = {
        {'S', 1, 1, Kind::Text, "record identifier"},
        {'S', 2, 10, Kind::Ssn, "social security number"},
        {'S', 11, 30, Kind::Text, "last name"},
        {'S', 31, 42, Kind::Text, "first name"},
        {'T', 2, 8, Kind::Digits, "number of employees"},
    };
    auto number = [](const std::string& r, int from, int to) {
        return std::stoll(r.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)));
    };
    auto allDigits = [](const std::string& s) {
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return !s.empty();
    };

    std::string order;  // the record letters as read
    long long employees = 0, gross = 0, ui = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& r = records[i];
        const size_t line = i + 1;
        if (r.size() != layout->length) {
            fault(line, "length " + std::to_string(r.size()) + ", not " + std::to_string(layout->length));
            continue;
        }
        bool printable = true;
        for (unsigned char c : r) printable = printable && c >= 0x20 && c <= 0x7E;
        if (!printable) fault(line, "a character that is not printable ASCII");
        const char id = r[0];
        order += id;
        for (const Field& f : fields) {
            if (f.record != id) continue;
            const std::string v = r.substr(static_cast<size_t>(f.from - 1), static_cast<size_t>(f.to - f.from + 1));
            if (f.kind == Kind::Digits && !allDigits(v)) fault(line, std::string(f.name) + " \"" + v + "\" is not digits");
            if (f.kind == Kind::Ssn && !allDigits(v) && v != "I        ")
                fault(line, std::string(f.name) + " \"" + v + "\" is neither nine digits nor \"I\" and blanks");
        }
        for (int from : {layout->grossFrom, layout->uiFrom}) {
            if (!from || (id != 'S' && id != 'T')) continue;
            const int at = id == 'S' ? from : (from == layout->grossFrom ? 13 : 27);
            if (!allDigits(r.substr(static_cast<size_t>(at - 1), 14))) fault(line, "the wages at " + std::to_string(at) + " are not digits");
        }
        if (!faults.empty()) continue;
        if (id == 'S') {
            ++employees;
            if (layout->grossFrom) gross += number(r, layout->grossFrom, layout->grossFrom + 13);
            if (layout->uiFrom) ui += number(r, layout->uiFrom, layout->uiFrom + 13);
        } else if (id == 'T') {
            if (number(r, 2, 8) != employees) fault(line, "counts " + std::to_string(number(r, 2, 8)) + " employees, its S records " + std::to_string(employees));
            if (layout->grossFrom && number(r, 13, 26) != gross) fault(line, "its gross wages are not its S records' sum");
            if (layout->uiFrom && number(r, 27, 40) != ui) fault(line, "its UI wages are not its S records' sum");
            employees = gross = ui = 0;
        }
    }
    // The records' order: the file's head, then employers (E, S..., T), then its tail.
    std::string body = order;
    if (body.compare(0, layout->fileHead.size(), layout->fileHead) != 0) {
        faults.push_back("the file does not begin with " + layout->fileHead);
    } else {
        body = body.substr(layout->fileHead.size());
        if (body.size() < layout->fileTail.size() ||
            body.compare(body.size() - layout->fileTail.size(), layout->fileTail.size(), layout->fileTail) != 0) {
            faults.push_back("the file does not end with " + layout->fileTail);
        } else {
            body = body.substr(0, body.size() - layout->fileTail.size());
            size_t at = 0;
            while (at < body.size()) {
                if (layout->employerRecord && body[at++] != 'E') {
                    faults.push_back("an employer's records do not begin with E");
                    break;
                }
                while (at < body.size() && body[at] == 'S') ++at;
                if (at >= body.size() || body[at++] != 'T') {
                    faults.push_back("an employer's records do not end with T");
                    break;
                }
            }
        }
    }
    return faults;
}

}  // namespace vosk::test::icesa
