// vosk-sql: the command-line client of the database layer, in the manner of sqlcmd.
//   vosk-sql [--dsn NAME | --connect TEXT] [-e "T-SQL" | FILE]
//   vosk-sql --create PATH
// Each result set prints as a header line and tab-separated rows (NULL as NULL, dates as
// yyyy-mm-dd hh:mm:ss.fff); messages and errors go to stderr; an error exits with 1.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/sql/sql.h"
#ifdef VOSK_SQL_WITH_REGISTRY_DSN
#include "outside/kvtmisc/database.h"
#endif

namespace {

int Usage() {
    std::cerr << "usage: vosk-sql [--dsn NAME | --connect TEXT] [-e \"T-SQL\" | FILE]\n"
                 "       vosk-sql --create PATH\n";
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
    for (const auto& m : r.messages) std::cerr << m << "\n";
    if (r.returnValue) std::cerr << "Return value: " << *r.returnValue << "\n";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VOSK_SQL_WITH_REGISTRY_DSN
    vosk::kvtmisc::InstallRegistryDsnResolver();
#endif
    std::string target = vosk::sql::kDefaultDsn;
    std::string text;
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
            return argv[++i];
        };
        try {
            if (a == "--dsn") {
                target = next();
            } else if (a == "--connect") {
                target = next();
            } else if (a == "-e") {
                text = next();
                haveText = true;
            } else if (a == "--create") {
                std::string path = next();
                vosk::sql::CreateDatabase(path);
                std::cerr << "created " << path << "\n";
                return 0;
            } else if (a == "-h" || a == "--help") {
                return Usage();
            } else if (!a.empty() && a[0] == '-') {
                return Usage();
            } else {
                std::ifstream in(a);
                if (!in) {
                    std::cerr << "cannot read " << a << "\n";
                    return 1;
                }
                std::stringstream ss;
                ss << in.rdbuf();
                text = ss.str();
                haveText = true;
            }
        } catch (const vosk::sql::Error& e) {
            std::cerr << "Msg " << e.number << ", SQLSTATE " << e.state << ": " << e.what() << "\n";
            return 1;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return Usage();
        }
    }
    if (!haveText) {
        std::stringstream ss;
        ss << std::cin.rdbuf();
        text = ss.str();
    }
    try {
        auto conn = vosk::sql::Connect(target);
        // batch by batch, so what ran before a failing batch is shown
        for (const std::string& batch : vosk::sql::SplitBatches(text)) Print(conn->Execute(batch));
    } catch (const vosk::sql::Error& e) {
        std::cerr << "Msg " << e.number << ", SQLSTATE " << e.state << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
