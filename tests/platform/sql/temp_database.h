// A test with a database file of its own: an empty database in a directory made for the test
// (named after the test and the process, so parallel runs never share one), the connection to
// it in `conn_`, the schema the test gives made on it, and the directory removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/sql/sql.h"

class TempDatabaseTest : public ::testing::Test {
protected:
    // `prefix` names the test file's directories; `schema` is run on the new database.
    TempDatabaseTest(std::string prefix, std::string schema)
        : prefix_(std::move(prefix)), schema_(std::move(schema)) {}
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               (prefix_ + "-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        vosk::sql::CreateEmptyDatabase((dir_ / "s.db").string());
        conn_ = vosk::sql::Connect("Driver=SQLite;Database=" + (dir_ / "s.db").string());
        conn_->Execute(schema_);
    }
    void TearDown() override {
        conn_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
    std::unique_ptr<vosk::sql::Connection> conn_;

private:
    std::string prefix_;
    std::string schema_;
};
