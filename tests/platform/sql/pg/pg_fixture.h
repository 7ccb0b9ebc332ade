// The database the PostgreSQL tests of one run share (made by pg_session_test.cpp's main).
#pragma once

#include <memory>
#include <string>

#include "platform/sql/pg.h"

namespace pgtest {

vosk::sql::detail::PgTarget TestTarget();
std::string TestDatabase();
std::unique_ptr<vosk::sql::detail::PgSession> Open();

}  // namespace pgtest
