// The saving tests' world: one runtime home for the program with the outside components and the
// small company, the program registered in it as the employee server, and helpers to reach the
// components and to run the built programs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "employee/runtime/Classes.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "tests/employee/common/held.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/run.h"

namespace saving_test {

using vosk::test::B;
using vosk::test::Take;

using vosk::test::NewObject;

// An object of a registered class by ProgID, as IKVTEntity.
_com_ptr_t<IKVTEntity> Create(const char16_t* progId);

// Reads or writes a member by name, late-bound; the HRESULT of Invoke.
HRESULT GetByName(IDispatch* d, const char16_t* name, VARIANT* out);
HRESULT PutByName(IDispatch* d, const char16_t* name, const VARIANT& value);

// The small company "TST" as a fresh object, loaded, with `script` as its script text (in memory).
_com_ptr_t<IKVTEntity> Company(const std::string& script);

using vosk::test::RunResult;
// Runs a program with the current runtime home.
RunResult Run(const std::string& program, const std::vector<std::string>& args);

}  // namespace saving_test
