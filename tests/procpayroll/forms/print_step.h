// The frame of the W-2 and 1099 print steps' tests: a fresh home with the processors, the outside
// components and the employee server registered; the clock at 01/15/2025 9:30 (the run's stamps
// and file names); the system object; the run of a step over the job's keys.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/mfc/oledatetime.h"
#include "tests/fixtures/fixtures.h"
#include "tests/procpayroll/world.h"

namespace vosk::test {

using JobKeys = std::vector<std::pair<const char*, const char*>>;

class PrintStepTest : public ::testing::Test {
protected:
    // Registers the servers; a test's SetUp then adds its world and calls StartSystem.
    void SetUp() override {
        ASSERT_EQ(RegisterProcessors(home.path()).status, 0);
        vosk::fixtures::RegisterComponents();
        ASSERT_NO_FATAL_FAILURE(RegisterServerLibrary(VOSK_EMPLOYEE_SERVER));
    }
    // Sets the clock, creates the system object, and names the run's output folder in the home.
    void StartSystem(const char* folder) {
        vosk::SetClockForTesting([] { return COleDateTime(2025, 1, 15, 9, 30, 0).m_dt; });
        ASSERT_NO_FATAL_FAILURE(CreateSystem(&system));
        out = std::filesystem::path(home.path()) / folder;
    }
    void TearDown() override {
        unsetenv("VOSK_FAULT_POINT");
        vosk::SetClockForTesting(nullptr);
        if (system) system->Release();
    }
    // A run of `step` (its ProgID) for `co`: the job's block of `defaults`, then the test's `keys`.
    StepRun RunPrintStep(const char* step, const JobKeys& defaults, const JobKeys& keys, const char* co) {
        CPropertiesBlock block;
        for (const auto& [k, v] : defaults) block.SetAt(k, v);
        for (const auto& [k, v] : keys) block.SetAt(k, v);
        return RunStep(step, system, co, static_cast<const char*>(block.Pack()));
    }
    // The W-2 print step's run: employee copies into a PDF at `pdfPath`, unless the keys say otherwise.
    StepRun RunPrintW2(const std::string& pdfPath, const JobKeys& keys, const char* co) {
        return RunPrintStep("VoskProcPayroll.PrintW2",
                            {{"taxFormProcessId", "YE2024"},
                             {"Stock", "W2-4UP"},
                             {"YearEndDate", "12/31/2024"},
                             {"PDF", "1"},
                             {"PDFPath", pdfPath.c_str()},
                             {"copytype", "1"}},
                            keys, co);
    }
    // How many of the lines are `line`.
    static int Count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    vosk::fixtures::TestHome home;
    IDispatch* system = nullptr;
    std::filesystem::path out;
};

}  // namespace vosk::test
