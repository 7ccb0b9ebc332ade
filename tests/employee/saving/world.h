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

// The save tests' helpers, one copy for the program (their definitions are in world.cpp).

// "School 1", "School 2", ...: a name no other call of the program gives, so that tests in
// different files never count each other's rows.
std::string Unique(const char* prefix);

// The education rows of `school` in the home's database.
int Rows(const std::string& school);

std::string Text(IKVTEntity* e, HRESULT (IKVTEntity::*get)(BSTR*));

// A new education record under `parent`, with its own ID and a school name of its own.
struct Edu {
    explicit Edu(IKVTEntity* parent, bool withId = true);
    ~Edu();
    IKVTEntity* entity() { return static_cast<IKVTEntity*>(static_cast<IKVTEEdu*>(edu)); }
    std::string Field(HRESULT (IKVTEEdu::*get)(BSTR*));
    CComObject<CEEdu>* edu;
    std::string school;
};

// A new employee object, made in this program as NewObject makes it. Its class is the largest of
// the server's: its object code is compiled once, in a file of its own (employee_object.cpp).
CComObject<CEmployee>* NewEmployee();

// A company script whose education hooks run `before` and `after`.
std::string Hooks(const std::string& before, const std::string& after = "");

}  // namespace saving_test
