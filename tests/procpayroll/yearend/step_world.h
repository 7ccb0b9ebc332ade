// What the year-end steps' run tests start from: the processors server registered in a runtime
// home, the outside components and the employee server, the small company ("TST"), and the system
// object the step is run with, released after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"

namespace vosk::test::yearend {

class StepWorld : public ::testing::Test {
protected:
    // Registers the servers and the components in the home and makes the small company; the
    // fixture then adds its own world and makes the system object (CreateSystem).
    void RegisterServersAndCompany() {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        ASSERT_NO_FATAL_FAILURE(RegisterServerLibrary(VOSK_EMPLOYEE_SERVER));
        vosk::fixtures::AddSmallCompany();
    }
    void TearDown() override {
        if (system) system->Release();
    }
    // How many tax-form records the company holds for the employee.
    static std::string Records(const char* id) {
        return vosk::fixtures::QueryText(std::string("SELECT COUNT(*) FROM CTaxForm WHERE co = 'TST' AND id = '") + id +
                                         "'");
    }

    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
};

}  // namespace vosk::test::yearend
