// vosk-sql: the command-line client of the database layer, in the manner of sqlcmd.
//   vosk-sql [--dsn NAME | --connect TEXT] [-e "T-SQL" | FILE]
//   vosk-sql --check [--dsn NAME | --connect TEXT]
//   vosk-sql --create PATH
//   vosk-sql --home-source TEXT
// Each result set prints as a header line and tab-separated rows (NULL as NULL, dates as
// yyyy-mm-dd hh:mm:ss.fff); messages and errors go to stderr; an error exits with 1, a wrong
// command line with 2. The script runs batch by batch (split at GO lines) as it is read, so
// what ran before a failing batch is shown. A database that does not exist is an error naming
// its file: only --create makes one.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/registry/datasource.h"
#include "platform/sql/sql.h"
#ifdef VOSK_SQL_WITH_REGISTRY_DSN
#include "outside/kvtmisc/database.h"
#endif

namespace {

const char kUsage[] =
    "usage: vosk-sql [--dsn NAME | --connect TEXT] [-e \"T-SQL\" | FILE]\n"
    "       vosk-sql --check [--dsn NAME | --connect TEXT]\n"
    "       vosk-sql --create PATH\n"
    "       vosk-sql --home-source TEXT\n"
    "Runs T-SQL against a data source (default: Vosk, the runtime home's vosk.db); without -e or\n"
    "FILE the T-SQL is read from standard input. --check runs the database's integrity check;\n"
    "--create builds a fresh database from the schema at PATH (a file, or a PostgreSQL\n"
    "connection text). --home-source names TEXT (a connection text or a file) as the runtime\n"
    "home's data source Vosk, for every program of the home; \"\" names vosk.db again.\n";

int UsageError(const std::string& why) {
    std::cerr << "vosk-sql: " << why << "\n" << kUsage;
    return 2;
}

void Print(const vosk::sql::BatchResult& r) {
    for (const auto& rs : r.resultSets) {
        for (size_t i = 0; i < rs.columns.size(); ++i) std::cout << (i ? "\t" : "") << rs.columns[i].name;
        std::cout << "\n";
        for (const auto& row : rs.rows) {
            for (size_t i = 0; i < row.size(); ++i)
                std::cout << (i ? "\t" : "") << (row[i].IsNull() ? "NULL" : row[i].AsText());
            std::cout << "\n";
        }
    }
    std::cout.flush();
    for (const auto& m : r.messages) std::cerr << m << "\n";
    if (r.returnValue) std::cerr << "Return value: " << *r.returnValue << "\n";
}

int Fail(const vosk::sql::Error& e) {
    std::cout.flush();
    std::cerr << "Msg " << e.number << ", SQLSTATE " << e.state << ": " << e.what() << "\n";
    return 1;
}

bool IsGo(const std::string& line) {
    size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) return false;
    size_t e = line.find_last_not_of(" \t\r;");
    std::string word = line.substr(b, e + 1 - b);
    return word.size() == 2 && (word[0] == 'g' || word[0] == 'G') && (word[1] == 'o' || word[1] == 'O');
}

// Runs the script read from `in` batch by batch: each batch runs as soon as its GO line (or
// the end) is read, so a long script needs no more memory than its largest batch.
int RunStream(vosk::sql::Connection& conn, std::istream& in) {
    std::string batch, line;
    auto run = [&]() {
        if (batch.find_first_not_of(" \t\r\n;") != std::string::npos) Print(conn.Execute(batch));
        batch.clear();
    };
    while (std::getline(in, line)) {
        if (IsGo(line)) {
            run();
        } else {
            batch += line;
            batch += '\n';
        }
    }
    run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VOSK_SQL_WITH_REGISTRY_DSN
    vosk::kvtmisc::InstallRegistryDsnResolver();
#endif
    std::string target = vosk::sql::kDefaultDsn;
    std::string text, file, create, homeSource;
    bool haveText = false, check = false, setHomeSource = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool takesValue =
            a == "--dsn" || a == "--connect" || a == "-e" || a == "--create" || a == "--home-source";
        if (takesValue && i + 1 >= argc) return UsageError("missing value after " + a);
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--dsn" || a == "--connect") {
            target = argv[++i];
        } else if (a == "-e") {
            text = argv[++i];
            haveText = true;
        } else if (a == "--create") {
            create = argv[++i];
        } else if (a == "--home-source") {
            homeSource = argv[++i];
            setHomeSource = true;
        } else if (a == "--check") {
            check = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option " + a);
        } else if (file.empty() && !haveText) {
            file = a;
        } else {
            return UsageError("more than one script given");
        }
    }
    if ((haveText && !file.empty()) || (check && (haveText || !file.empty())) ||
        (!create.empty() && (check || haveText || !file.empty())))
        return UsageError("these options do not go together");
    if (setHomeSource) {
        if (argc != 3) return UsageError("--home-source goes alone");
        if (!vosk::SetDataSourceDatabase(vosk::sql::kDefaultDsn, homeSource)) {
            std::cerr << "vosk-sql: cannot write the runtime home's registry\n";
            return 1;
        }
        return 0;
    }
    try {
        if (!create.empty()) {
            vosk::sql::CreateDatabase(create);
            std::cerr << "created " << create << "\n";
            return 0;
        }
        auto conn = vosk::sql::ConnectExisting(target);
        if (check) {
            std::vector<std::string> problems = conn->CheckIntegrity();
            for (const auto& p : problems) std::cout << p << "\n";
            if (!problems.empty()) {
                std::cerr << conn->FilePath() << ": " << problems.size() << " problem(s) found\n";
                return 1;
            }
            std::cout << conn->FilePath() << ": ok\n";
            return 0;
        }
        if (haveText) {
            std::istringstream in(text);
            return RunStream(*conn, in);
        }
        if (!file.empty()) {
            std::ifstream in(file);
            if (!in) {
                std::cerr << "vosk-sql: cannot read " << file << "\n";
                return 1;
            }
            return RunStream(*conn, in);
        }
        return RunStream(*conn, std::cin);
    } catch (const vosk::sql::Error& e) {
        return Fail(e);
    }
}
