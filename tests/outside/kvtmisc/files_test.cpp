#include "outside/kvtmisc/files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The hostile values every step that names a file from a job or a record meets, and the plain
// names that must go through untouched.
TEST(PlainName, RefusesEveryValueThatIsNotOneEntryOfAFolder) {
    const struct {
        std::string value;
        const char* why;  // empty: a plain name
    } cases[] = {
        {"20250115090000", ""},
        {"DEMO", ""},
        {"ST-CA", ""},
        {"...", ""},  // dots alone are a name, only "." and ".." are the folder's own entries
        {"a..b", ""},
        {"Caf\xE9 & Sons, Inc.", ""},
        {std::string(255, 'x'), ""},
        {"", "it is empty"},
        {".", "it is \".\", a folder's own entry"},
        {"..", "it is \"..\", a folder's own entry"},
        {"/../x", "it holds a \"/\", which separates folders"},
        {"a/b", "it holds a \"/\", which separates folders"},
        {"a\\..\\b", "it holds a \"\\\", which separates folders"},
        {std::string("a\0/../x", 7), "it holds a NUL character"},
        {"a\r\nb", "it holds a control character"},
        {"tab\t", "it holds a control character"},
        {"del\x7F", "it holds a control character"},
        {std::string(256, 'x'), "it is 256 characters long, longer than the 255 of a file name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vosk::PlainNameFault(c.value), c.why) << c.value;
        EXPECT_EQ(vosk::IsPlainName(c.value), *c.why == 0) << c.value;
    }
}

TEST(PlainName, RefusalNamesTheSourceAndShowsTheValueSafely) {
    EXPECT_EQ(vosk::FileNamePartRefusal("The job's ClientFormTimeStamp", "20250115090000"), "");
    EXPECT_EQ(vosk::FileNamePartRefusal("The job's ClientFormTimeStamp", "/../x"),
              "The job's ClientFormTimeStamp \"/../x\" cannot be part of a file name: it holds a \"/\", which "
              "separates folders");
    // A control character is shown, never written into the log as it is; a long value is cut.
    EXPECT_EQ(vosk::FileNamePartRefusal("The company code (co)", std::string("a\0b\nc", 5)),
              "The company code (co) \"a\\x00b\\x0Ac\" cannot be part of a file name: it holds a NUL character");
    EXPECT_EQ(vosk::FileNamePartRefusal("The job's Local", std::string(300, 'y')),
              "The job's Local \"" + std::string(60, 'y') +
                  "...\" cannot be part of a file name: it is 300 characters long, longer than the 255 of a file name");
}

TEST(PlainName, TheFirstRefusedPartOfANameIsNamedAndEmptyPartsArePassedOver) {
    EXPECT_EQ(vosk::FirstNamePartRefusal({{"The company code (co)", "DEMO"}, {"The job's State", ""}}), "");
    EXPECT_EQ(vosk::FirstNamePartRefusal(
                  {{"The company code (co)", "DEMO"}, {"The job's State", "C/A"}, {"The job's Local", ".."}}),
              "The job's State \"C/A\" cannot be part of a file name: it holds a \"/\", which separates folders");
}

TEST(PlainName, RelativePathsStayBelowTheirFolder) {
    const struct {
        const char* path;
        const char* why;
    } cases[] = {
        {"report.txt", ""},
        {"Batch1/FL/report.txt", ""},
        {"", "it is empty"},
        {"/etc/passwd", "its part \"\": it is empty"},
        {"a//b", "its part \"\": it is empty"},
        {"a/", "its part \"\": it is empty"},
        {"../x", "its part \"..\": it is \"..\", a folder's own entry"},
        {"a/../../x", "its part \"..\": it is \"..\", a folder's own entry"},
        {"a\\..\\x", "it holds a \"\\\", which separates folders"},
    };
    for (const auto& c : cases) {
        const std::string refusal = vosk::RelativePathRefusal("The specification's report file", c.path);
        if (*c.why == 0)
            EXPECT_EQ(refusal, "") << c.path;
        else
            EXPECT_EQ(refusal, std::string("The specification's report file \"") + c.path +
                                   "\" cannot be part of a file name: " + c.why)
                << c.path;
    }
}

}  // namespace
