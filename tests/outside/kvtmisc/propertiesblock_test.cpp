#include "outside/kvtmisc/propertiesblock.h"

#include <gtest/gtest.h>

#include "outside/kvtmisc/text.h"
#include "platform/com/datetime.h"

namespace {

TEST(PropertiesBlock, PacksEntriesInOrderOfFirstSetting) {
    CPropertiesBlock block("", 10, 0, 1);
    block.SetAt("CalendarId", "C100");
    block.SetAtLong("Process", 2024013101);
    block.SetAtBool("Recalc", 1);
    block.SetAt("CalendarId", "C200");  // replaces in place
    EXPECT_STREQ(block.Pack(), "CalendarId=C200&Process=2024013101&Recalc=1");
}

TEST(PropertiesBlock, SpecialCharactersSurviveARoundTrip) {
    const char* const keys[] = {"a&b", "x=y", "100%", "plain", "é ü"};
    const char* const values[] = {"Tom & Jerry", "1+1=2", "50% & more", "", "=&%26="};
    CPropertiesBlock block;
    for (int i = 0; i < 5; ++i) block.SetAt(keys[i], values[i]);
    const CString packed = block.Pack();

    CPropertiesBlock back(packed, 10, 0, 1);
    ASSERT_EQ(back.GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(back.GetKeyAt(i), keys[i]);
        EXPECT_STREQ(back.GetValue(keys[i]), values[i]) << keys[i];
    }
    EXPECT_EQ(back.Pack(), packed);

    // Code that splits the packed text itself at "&" and then at "=" finds every key whole.
    CCoolStringArray entries;
    ASSERT_EQ(entries.Split(packed, '&'), 5);
    for (int i = 0; i < 5; ++i) {
        const CString entry = entries[i];
        EXPECT_NE(entry.Find('='), -1);
        EXPECT_EQ(entry.Find('='), entry.ReverseFind('='));
    }
}

TEST(PropertiesBlock, KeysIgnoreCaseUnlessTheBlockIsCaseSensitive) {
    CPropertiesBlock block("CalendarId=C1&Year=2024", 10, 0, 1);
    EXPECT_STREQ(block.GetValue("calendarid"), "C1");
    EXPECT_EQ(block.GetValueLong("YEAR"), 2024);
    block.SetAt("CALENDARID", "C2");  // same key: the first spelling stays
    EXPECT_STREQ(block.Pack(), "CalendarId=C2&Year=2024");

    CPropertiesBlock exact("CalendarId=C1", 10, 1, 1);
    EXPECT_STREQ(exact.GetValue("calendarId"), "");
    exact.SetAt("calendarId", "C2");
    EXPECT_STREQ(exact.Pack(), "CalendarId=C1&calendarId=C2");
}

TEST(PropertiesBlock, MissingKeysReadAsEmptyZeroAndFalse) {
    const CPropertiesBlock block("present=7", 10, 0, 1);
    EXPECT_STREQ(block.GetValue("absent"), "");
    EXPECT_EQ(block.GetValueLong("absent"), 0);
    EXPECT_EQ(block.GetValueDouble("absent"), 0.0);
    EXPECT_EQ(block.GetValueBool("absent"), 0);
    EXPECT_EQ(block.GetValueDate("absent"), 0.0);

    CString text = "unchanged";
    EXPECT_FALSE(block.GetValue("absent", text));
    EXPECT_STREQ(text, "unchanged");
    EXPECT_TRUE(block.GetValue("PRESENT", text));
    EXPECT_STREQ(text, "7");
    double d = -1;
    EXPECT_FALSE(block.GetValueDouble("absent", d));
    EXPECT_EQ(d, -1);
    EXPECT_TRUE(block.GetValueDouble("present", d));
    EXPECT_EQ(d, 7.0);
}

TEST(PropertiesBlock, TypedReadersInterpretTheText) {
    struct Case {
        const char* value;
        int asBool;
        LONG asLong;
        double asDouble;
    };
    const Case cases[] = {
        {"1", 1, 1, 1.0},    {"0", 0, 0, 0.0},    {"-1", 1, -1, -1.0},
        {"true", 1, 0, 0.0}, {"TRUE", 1, 0, 0.0}, {"Yes", 1, 0, 0.0},
        {"no", 0, 0, 0.0},   {"", 0, 0, 0.0},     {" 12.75x", 1, 12, 12.75},
        {"abc", 0, 0, 0.0},  {"0.0", 0, 0, 0.0},  {"99999999999", 1, INT32_MAX, 99999999999.0},
    };
    for (const auto& c : cases) {
        CPropertiesBlock block;
        block.SetAt("k", c.value);
        EXPECT_EQ(block.GetValueBool("k"), c.asBool) << '"' << c.value << '"';
        EXPECT_EQ(block.GetValueLong("k"), c.asLong) << '"' << c.value << '"';
        EXPECT_DOUBLE_EQ(block.GetValueDouble("k"), c.asDouble) << '"' << c.value << '"';
    }
}

TEST(PropertiesBlock, TypedWritersRoundTrip) {
    DATE day = 0, moment = 0;
    ASSERT_TRUE(vosk::DateFromParts(2024, 12, 31, 0, 0, 0, &day));
    ASSERT_TRUE(vosk::DateFromParts(2024, 1, 5, 13, 7, 9, &moment));
    CPropertiesBlock block;
    block.SetAtDouble("amount", 1234.5);
    block.SetAtDouble("tiny", 0.1);
    block.SetAtDate("YearEndDate", day);
    block.SetAtDate("stamp", moment);
    block.SetAtBool("flag", 0);
    EXPECT_STREQ(block.Pack(),
                 "amount=1234.5&tiny=0.1&YearEndDate=12/31/2024&stamp=01/05/2024 13:07:09&flag=0");

    const CPropertiesBlock back(block.Pack(), 10, 0, 1);
    EXPECT_EQ(back.GetValueDouble("amount"), 1234.5);
    EXPECT_EQ(back.GetValueDouble("tiny"), 0.1);
    EXPECT_EQ(back.GetValueDate("YearEndDate"), day);
    EXPECT_NEAR(back.GetValueDate("stamp"), moment, 1.0 / 86400 / 2);
}

TEST(PropertiesBlock, DatesWrittenByOtherToolsAreRead) {
    DATE expected = 0;
    ASSERT_TRUE(vosk::DateFromParts(2024, 3, 7, 0, 0, 0, &expected));
    const CPropertiesBlock block("a=3/7/2024&b=2024-03-07&c= 03/07/2024 &d=not a date&e=", 10, 0, 1);
    EXPECT_EQ(block.GetValueDate("a"), expected);
    EXPECT_EQ(block.GetValueDate("b"), expected);
    EXPECT_EQ(block.GetValueDate("c"), expected);
    EXPECT_EQ(block.GetValueDate("d"), 0.0);
    EXPECT_EQ(block.GetValueDate("e"), 0.0);
}

TEST(PropertiesBlock, UnpackToleratesLooseText) {
    struct Case {
        const char* packed;
        const char* repacked;
    };
    const Case cases[] = {
        {"", ""},
        {"&&a=1&&", "a=1"},                  // empty entries are passed over
        {"flag&b=2", "flag=&b=2"},           // an entry without "=" is a key with an empty value
        {"a=1&A=2", "a=2"},                  // a repeated key keeps its last value
        {"a=x=y", "a=x%3Dy"},                // the value runs to the end of the entry
        {"a=50%&b=%zz", "a=50%25&b=%25zz"},  // a lone "%" is a plain character
        {"=orphan&c=3", "c=3"},              // an entry with no key is dropped
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(CPropertiesBlock(c.packed, 10, 0, 1).Pack(), c.repacked) << c.packed;
    }
    EXPECT_EQ(CPropertiesBlock("a=1", 10, 0, 0).GetCount(), 0);  // not unpacked when asked not to
    EXPECT_EQ(CPropertiesBlock(nullptr, 10, 0, 1).GetCount(), 0);

    CPropertiesBlock block("a=1&b=2", 10, 0, 1);
    block.Unpack("c=3");  // replaces what was there
    EXPECT_STREQ(block.Pack(), "c=3");
}

TEST(PropertiesBlock, MergeTakesTheOtherBlocksValues) {
    CPropertiesBlock service("Command=Hold&Server=up1&Retries=3", 10, 0, 1);
    const CPropertiesBlock job("server=up2&CalendarId=C9", 10, 0, 1);
    service.MergeProps(job);
    service.SetAt("Command", "Transmit");
    EXPECT_STREQ(service.Pack(), "Command=Transmit&Server=up2&Retries=3&CalendarId=C9");
    EXPECT_STREQ(job.Pack(), "server=up2&CalendarId=C9");  // the source is untouched

    CPropertiesBlock copy;
    copy.MergeProps(job);
    EXPECT_EQ(copy.Pack(), job.Pack());
    copy.MergeProps(copy);  // merging a block into itself changes nothing
    EXPECT_EQ(copy.Pack(), job.Pack());
}

TEST(PropertiesBlock, RemovingKeys) {
    CPropertiesBlock block("a=1&b=2&c=3", 10, 0, 1);
    EXPECT_TRUE(block.RemoveKey("B"));
    EXPECT_FALSE(block.RemoveKey("b"));
    EXPECT_STREQ(block.Pack(), "a=1&c=3");
    block.SetAt("", "ignored");
    block.SetAt(nullptr, "ignored");
    EXPECT_EQ(block.GetCount(), 2);
    block.RemoveAll();
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_STREQ(block.Pack(), "");
}

}  // namespace
