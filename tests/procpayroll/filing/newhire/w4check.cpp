// newhire_w4check: reads a new-hire file as a state registry reads the national W-4 record, from
// the field table w4_record.tsv (its own table, written from the public layouts it names; nothing
// of the writer is shared): every record 801 characters and a CR LF, every field of its kind, the
// required ones given. It prints each fault (on the error stream) with the record's number, the
// field's name and positions and exits 1 on any, or on a file without records; 0 on a clean file. With
// --fields a,b,... it prints, for each record, those fields' values (blanks trimmed) joined by "|".
//
// Usage: newhire_w4check [--table TSV] [--fields NAME,...] FILE
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VOSK_W4_TABLE
#define VOSK_W4_TABLE "w4_record.tsv"
#endif

namespace {

struct FieldSpec {
    std::string name;
    int first = 0, last = 0;  // positions, counted from 1
    std::string kind;
    bool required = false;
};

constexpr std::size_t kRecordLength = 801;

std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, at)) out.push_back(item);
    return out;
}

bool ReadTable(const std::string& path, std::vector<FieldSpec>& fields) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> cols = Split(line, '\t');
        if (cols.size() < 5) return false;
        FieldSpec f;
        f.name = cols[0];
        f.first = std::stoi(cols[1]);
        f.last = std::stoi(cols[2]);
        f.kind = cols[3];
        f.required = cols[4] == "R";
        fields.push_back(f);
    }
    // The table covers the record once, field after field.
    int next = 1;
    for (const FieldSpec& f : fields) {
        if (f.first != next || f.last < f.first) return false;
        next = f.last + 1;
    }
    return next == static_cast<int>(kRecordLength) + 1;
}

bool AllOf(const std::string& s, int (*test)(int)) {
    for (unsigned char c : s)
        if (!test(c)) return false;
    return true;
}
int IsBlank(int c) {
    return c == ' ';
}
int IsDigit(int c) {
    return c >= '0' && c <= '9';
}
int IsNameChar(int c) {
    return (c >= 'A' && c <= 'Z') || c == ' ' || c == '-';
}
int IsTextChar(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}
int IsEntityChar(int c) {
    return IsTextChar(c) || c == '-';
}
int IsCapital(int c) {
    return c >= 'A' && c <= 'Z';
}

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool ValidDate(const std::string& s) {
    if (s.size() != 8 || !AllOf(s, IsDigit)) return false;
    const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// What is wrong with the value of `f`; empty when nothing is.
std::string Fault(const FieldSpec& f, const std::string& v) {
    if (AllOf(v, IsBlank)) return f.required ? "is required and blank" : "";
    if (f.kind.rfind("const:", 0) == 0)
        return v == f.kind.substr(6) ? "" : "is not \"" + f.kind.substr(6) + "\"";
    if (f.kind == "blank") return "must be blank";
    if (v[0] == ' ') return "is not left-justified";
    if (f.kind == "ssn")
        return AllOf(v, IsDigit) && v != "000000000" ? "" : "is not nine digits (not all zeros)";
    if (f.kind == "digits") return AllOf(v, IsDigit) ? "" : "holds a character that is not a digit";
    if (f.kind == "date") return ValidDate(v) ? "" : "is not a date CCYYMMDD";
    if (f.kind == "state") return AllOf(v, IsCapital) ? "" : "is not two capital letters";
    if (f.kind == "name")
        return AllOf(v, IsNameChar) ? "" : "holds a character other than capitals, blanks and hyphens";
    if (f.kind == "text")
        return AllOf(v, IsTextChar) ? "" : "holds a character other than capitals, digits and blanks";
    if (f.kind == "entity")
        return AllOf(v, IsEntityChar) ? ""
                                      : "holds a character other than capitals, digits, blanks and hyphens";
    return "has the unknown kind " + f.kind;
}

}  // namespace

int main(int argc, char** argv) {
    std::string table = VOSK_W4_TABLE, file;
    std::vector<std::string> shown;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--table" && i + 1 < argc)
            table = argv[++i];
        else if (a == "--fields" && i + 1 < argc)
            shown = Split(argv[++i], ',');
        else if (file.empty())
            file = a;
        else
            file.clear(), i = argc;
    }
    if (file.empty()) {
        std::cerr << "usage: newhire_w4check [--table TSV] [--fields NAME,...] FILE\n";
        return 2;
    }
    std::vector<FieldSpec> fields;
    if (!ReadTable(table, fields)) {
        std::cerr << "newhire_w4check: the field table " << table
                  << " cannot be read or does not cover the record\n";
        return 2;
    }
    for (const std::string& name : shown) {
        bool known = false;
        for (const FieldSpec& f : fields) known = known || f.name == name;
        if (!known) {
            std::cerr << "newhire_w4check: no field " << name << "\n";
            return 2;
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "newhire_w4check: " << file << " cannot be read\n";
        return 2;
    }
    std::stringstream all;
    all << in.rdbuf();
    const std::string bytes = all.str();
    int faults = 0, number = 0;
    auto fault = [&](const std::string& text) {
        std::cerr << "record " << number << ": " << text << "\n";
        ++faults;
    };
    std::size_t at = 0;
    while (at < bytes.size()) {
        ++number;
        const std::size_t end = bytes.find("\r\n", at);
        std::string record = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? bytes.size() : end + 2;
        if (end == std::string::npos) fault("does not end with CR LF");
        if (record.find('\n') != std::string::npos || record.find('\r') != std::string::npos)
            fault("holds a line break inside the record");
        if (record.size() != kRecordLength) {
            fault("is " + std::to_string(record.size()) + " characters long, not " +
                  std::to_string(kRecordLength));
            continue;
        }
        std::vector<std::string> values;
        for (const FieldSpec& f : fields) {
            const std::string v = record.substr(f.first - 1, f.last - f.first + 1);
            const std::string why = Fault(f, v);
            if (!why.empty())
                fault("field " + f.name + " (" + std::to_string(f.first) + "-" + std::to_string(f.last) +
                      ") " + why + ": [" + v + "]");
            values.push_back(v);
        }
        if (!shown.empty()) {
            std::string line;
            for (std::size_t k = 0; k < shown.size(); ++k)
                for (std::size_t i = 0; i < fields.size(); ++i)
                    if (fields[i].name == shown[k]) line += (k ? "|" : "") + Trimmed(values[i]);
            std::cout << line << "\n";
        }
    }
    if (number == 0) {
        std::cerr << "the file holds no record\n";
        return 1;
    }
    return faults == 0 ? 0 : 1;
}
