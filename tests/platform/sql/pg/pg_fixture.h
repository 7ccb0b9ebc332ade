// The database the PostgreSQL tests of one run share (made by pg_session_test.cpp's main).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/sql/backend.h"
#include "platform/sql/pg.h"
#include "platform/sql/pg_backend.h"
#include "platform/sql/sql.h"

namespace pgtest {

vosk::sql::detail::PgTarget TestTarget();
std::string TestDatabase();
std::unique_ptr<vosk::sql::detail::PgSession> Open();

// A test that runs the same statements on both back ends: a fresh database file and a connection
// to the run's server, each given `schema` by OpenBoth, named "SQLite" and "PostgreSQL" in conns_.
class BothBackends : public ::testing::Test {
protected:
    void OpenBoth(const std::string& folder, const char* schema) {
        dir_ = std::filesystem::temp_directory_path() / (folder + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::string file = (dir_ / "s.db").string();
        vosk::sql::CreateEmptyDatabase(file);
        conns_.push_back({"SQLite", vosk::sql::Connect("Driver=SQLite;Database=" + file)});
        conns_.push_back({"PostgreSQL", vosk::sql::detail::OpenInterpreter(
                                            vosk::sql::detail::OpenPgBackend(TestTarget()), "pg")});
        for (auto& [name, conn] : conns_) conn->Execute(schema);
    }
    void TearDown() override {
        conns_.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::unique_ptr<vosk::sql::Connection>>> conns_;
};

}  // namespace pgtest
