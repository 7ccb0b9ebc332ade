// Helpers of the save-script tests: education records under a company, with a school name of
// their own, and the company's hook scripts.
#pragma once

#include <atomic>
#include <string>

#include "tests/employee/saving/world.h"

namespace saving_test {

inline constexpr IID kIID_IKVTCompany = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0024");
inline constexpr IID kIID_IKVTSVBScript = MakeGuid("8b1e2c40-6a3d-4f7b-9c52-1d0e7a6f0025");

inline std::string Unique(const char* prefix) {
    static std::atomic<int> n{0};
    return std::string(prefix) + std::to_string(++n);
}

inline int Rows(const std::string& school) {
    return std::stoi(vosk::fixtures::QueryText("SELECT COUNT(*) FROM EEdu WHERE school = '" + school + "'"));
}

inline std::string Text(IKVTEntity* e, HRESULT (IKVTEntity::*get)(BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((e->*get)(&b), S_OK);
    return Take(b);
}

// A new education record under `parent`, with its own ID and a school name of its own.
struct Edu {
    explicit Edu(IKVTEntity* parent, bool withId = true)
        : edu(NewObject<CEEdu>()), school(Unique("School ")) {
        if (parent) {
            EXPECT_EQ(edu->put_Parent(parent), S_OK);
        }
        if (withId) {
            EXPECT_EQ(edu->put_ID(B("H1")), S_OK);
        }
        EXPECT_EQ(edu->put_co(B(vosk::fixtures::kSmallCo)), S_OK);
        EXPECT_EQ(edu->put_school(B(school.c_str())), S_OK);
        EXPECT_EQ(entity()->put_LastError(B("kept")), S_OK);
    }
    ~Edu() { edu->Release(); }
    IKVTEntity* entity() { return static_cast<IKVTEntity*>(static_cast<IKVTEEdu*>(edu)); }
    std::string Field(HRESULT (IKVTEEdu::*get)(BSTR*)) {
        BSTR b = nullptr;
        EXPECT_EQ((edu->*get)(&b), S_OK);
        return Take(b);
    }
    CComObject<CEEdu>* edu;
    std::string school;
};

inline std::string Hooks(const std::string& before, const std::string& after = "") {
    return "Function EEdu_SaveChanges(s, c, e, ent)\n" + before +
           "\nEnd Function\n"
           "Function EEdu_PostSaveChanges(s, c, e, ent)\n" +
           after + "\nEnd Function\n";
}

}  // namespace saving_test
