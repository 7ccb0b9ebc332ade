// 8-bit / UTF-16 / UTF-8 conversions, BSTR allocation and GUID text.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/guid.h"

namespace {

// Bytes 0x80 to 0x9F are where Windows-1252 departs from Latin-1, so 0x80 must become U+20AC and
// not U+0080. The five undefined bytes pass through under their own number, which is what lets
// them come back unchanged.
TEST(Codepage, Windows1252MapsBothWays) {
    // Each row is converted in both directions, so a row may only hold texts that map one to one.
    // The last row gives its length explicitly, because a plain literal would end at the embedded
    // zero and leave only "a".
    struct Case {
        std::string ansi;
        std::u16string wide;
    } cases[] = {
        {"abc", u"abc"},
        {"caf\xE9", u"caf\u00E9"},
        {"\x80 \x99 \x9F", u"\u20AC \u2122 \u0178"},
        {std::string("\x81\x8D\x8F\x90\x9D", 5),
         u"\u0081\u008D\u008F\u0090\u009D"},  // undefined bytes survive
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vosk::AnsiToUtf16(c.ansi), c.wide);
        EXPECT_EQ(vosk::Utf16ToAnsi(c.wide), c.ansi);
    }
}

// Conversion to 8 bits loses whatever Windows-1252 cannot express, but it never fails: each such
// character leaves one '?' and the text around it stays in place.
TEST(Codepage, UnmappableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(vosk::Utf16ToAnsi(u"x\u4E2Dy"), "x?y");
    EXPECT_EQ(vosk::Utf16ToAnsi(u"x\U0001F600y"), "x?y");  // one '?' for the whole surrogate pair
    // A lone high surrogate cannot be written as an escape in a literal, so the one-unit string is
    // built from a number.
    EXPECT_EQ(vosk::Utf16ToAnsi(std::u16string(1, char16_t(0xD800))), "?");
    EXPECT_EQ(vosk::Utf8ToAnsi("\xE2\x82\xAC 5"), "\x80 5");
    EXPECT_EQ(vosk::AnsiToUtf8("\x80"), "\xE2\x82\xAC");
}

TEST(Codepage, Utf8RoundTripsAndRepairsBadInput) {
    const std::u16string wide = u"caf\u00E9 \u20AC \U0001F600";
    EXPECT_EQ(vosk::Utf8ToUtf16(vosk::Utf16ToUtf8(wide)), wide);
    EXPECT_EQ(vosk::Utf16ToUtf8(wide), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(vosk::Utf8ToUtf16("a\xC3"), u"a\uFFFD");            // truncated sequence
    // Here the two bytes give two U+FFFD, one for each, while the three-byte encoded surrogate
    // below gives a single one. Repair code has to keep that difference in the count.
    EXPECT_EQ(vosk::Utf8ToUtf16("\xC0\xAF!"), u"\uFFFD\uFFFD!");  // overlong form
    EXPECT_EQ(vosk::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");      // encoded surrogate
    // The reverse direction repairs too: an unpaired low surrogate is written as EF BF BD, the
    // UTF-8 form of U+FFFD.
    EXPECT_EQ(vosk::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

// A BSTR points at its first character. The byte count sits in the four bytes before it and leaves
// out the terminator, so lengths come from that count and not from a search for zero.
TEST(Bstr, LengthPrefixAndTerminator) {
    BSTR b = SysAllocString(u"abc");
    ASSERT_NE(b, nullptr);
    std::uint32_t prefix;
    // Copying the prefix out avoids reading it through a cast pointer. Three units of two bytes
    // give 6.
    std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);

    BSTR withZero = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(vosk::BstrView(withZero), std::u16string_view(u"a\0b", 3));
    SysFreeString(withZero);

    // A null source only reserves room. Nothing is checked about the five units themselves, just
    // the length and the terminator after them.
    BSTR room = SysAllocStringLen(nullptr, 5);
    EXPECT_EQ(SysStringLen(room), 5u);
    EXPECT_EQ(room[5], 0);
    SysFreeString(room);

    // Byte strings may have an odd length. Three bytes hold one whole UTF-16 unit, so SysStringLen
    // rounds 3 / 2 down to 1 while the byte length stays exact.
    BSTR bytes = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    EXPECT_EQ(SysStringLen(bytes), 1u);
    EXPECT_EQ(std::memcmp(bytes, "abc\0", 4), 0);
    SysFreeString(bytes);

    // Empty text still gets an allocation, unlike a null source, which gives a null BSTR in the
    // next test.
    BSTR empty = SysAllocString(u"");
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(Bstr, NullIsAnEmptyText) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(vosk::BstrView(nullptr).empty());
    EXPECT_EQ(vosk::BstrToAnsi(nullptr), "");
    // Freeing null must do nothing, so callers need no check of their own.
    SysFreeString(nullptr);
}

TEST(Bstr, ReallocationMayReadFromItself) {
    BSTR b = SysAllocString(u"hello world");
    // b + 6 points at "world" inside the very block being replaced. The new text has to be copied
    // before the old block is released, or the source would be gone.
    ASSERT_TRUE(SysReAllocString(&b, b + 6));
    EXPECT_EQ(vosk::BstrView(b), u"world");
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 3));  // shrinks, keeping what fits
    EXPECT_EQ(vosk::BstrView(b), u"wor");
    ASSERT_TRUE(SysReAllocStringLen(&b, u"xy", 2));
    EXPECT_EQ(vosk::BstrView(b), u"xy");
    // A null source is a success that leaves the variable null, whereas a null pointer to the
    // variable, tried last, is reported as failure.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(Bstr, HelpersConvertAtTheEdge) {
    BSTR b = vosk::AllocBstrFromAnsi("caf\xE9");
    EXPECT_EQ(vosk::BstrView(b), u"caf\u00E9");
    EXPECT_EQ(vosk::BstrToAnsi(b), "caf\xE9");
    EXPECT_EQ(vosk::BstrToUtf8(b), "caf\xC3\xA9");
    SysFreeString(b);
    BSTR e = vosk::AllocBstr(std::u16string_view());
    EXPECT_NE(e, nullptr);  // an empty view still gives a real (empty) BSTR
    SysFreeString(e);
}

// The conversions copy ASCII several units at a time, the last step overlapping the one before:
// every length up to a few steps, plain and with one character of each kind at each place (where
// a step begins, inside it, in the overlapped tail), converts whole.
TEST(Codepage, EveryLengthAndPlaceOfAWideCharacter) {
    struct Kind {
        char ansi;           // its Windows-1252 byte
        char16_t wide;       // its UTF-16 unit
        const char* utf8;    // its UTF-8 bytes
    } kinds[] = {
        {'\xE9', u'\u00E9', "\xC3\xA9"},      // Latin-1: the same number in both
        {'\x80', u'\u20AC', "\xE2\x82\xAC"},  // above 0xFF as UTF-16
        {'\x7F', u'\u007F', "\x7F"},          // the last ASCII unit
    };
    for (std::size_t n = 0; n <= 34; ++n) {
        // The three ASCII forms have equal length, so one index names the same character in each
        // of them.
        std::string ascii;
        for (std::size_t i = 0; i < n; ++i) ascii.push_back(static_cast<char>('a' + i % 26));
        const std::u16string asciiWide(ascii.begin(), ascii.end());
        EXPECT_EQ(vosk::AnsiToUtf16(ascii), asciiWide) << n;
        EXPECT_EQ(vosk::Utf16ToAnsi(asciiWide), ascii) << n;
        EXPECT_EQ(vosk::Utf8ToUtf16(ascii), asciiWide) << n;
        EXPECT_EQ(vosk::Utf16ToUtf8(asciiWide), ascii) << n;
        for (std::size_t at = 0; at < n; ++at) {
            for (const Kind& k : kinds) {
                std::string ansi = ascii, utf8 = ascii;
                std::u16string wide = asciiWide;
                ansi[at] = k.ansi;
                wide[at] = k.wide;
                // Only the UTF-8 text can change length here. With n = 3 and at = 1, the euro sign
                // turns "abc" into five bytes, while the other two forms keep three units.
                utf8.replace(at, 1, k.utf8);
                EXPECT_EQ(vosk::AnsiToUtf16(ansi), wide) << n << " at " << at;
                EXPECT_EQ(vosk::Utf16ToAnsi(wide), ansi) << n << " at " << at;
                EXPECT_EQ(vosk::Utf8ToUtf16(utf8), wide) << n << " at " << at;
                EXPECT_EQ(vosk::Utf16ToUtf8(wide), utf8) << n << " at " << at;
            }
        }
    }
}

// The conversions that go straight from one form to another give what the way through UTF-16
// gives, for every byte, for every kind of UTF-8 sequence and for malformed input.
TEST(Codepage, DirectConversionsAgreeWithTheWayThroughUtf16) {
    std::string allBytes;
    // Zero is left out because the loop starts at 1; the "x\0y" text further down covers it.
    for (int b = 1; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
    EXPECT_EQ(vosk::AnsiToUtf8(allBytes), vosk::Utf16ToUtf8(vosk::AnsiToUtf16(allBytes)));
    // The round trip holds because each of these bytes has a character of its own, the undefined
    // ones included.
    EXPECT_EQ(vosk::Utf8ToAnsi(vosk::AnsiToUtf8(allBytes)), allBytes);

    const std::string utf8Cases[] = {
        "",
        "plain ascii text, long enough to leave any short-string buffer",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD",  // 2-, 3- and 4-byte sequences
        "a\xC3",                                                   // truncated sequence
        "\xC0\xAF!\xED\xA0\x80\xFF",                              // overlong, surrogate, stray byte
        std::string("nul\0inside", 11),
    };
    for (const std::string& text : utf8Cases) {
        EXPECT_EQ(vosk::Utf8ToAnsi(text), vosk::Utf16ToAnsi(vosk::Utf8ToUtf16(text))) << text;
        BSTR b = vosk::AllocBstrFromUtf8(text);
        // The lines below read through b, so a failed allocation has to end the test here.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(vosk::BstrView(b), vosk::Utf8ToUtf16(text)) << text;
        EXPECT_EQ(b[SysStringLen(b)], 0);
        SysFreeString(b);
    }
    for (const std::string& text : {allBytes, std::string(), std::string("x\0y", 3)}) {
        BSTR b = vosk::AllocBstrFromAnsi(text);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(vosk::BstrView(b), vosk::AnsiToUtf16(text));
        EXPECT_EQ(vosk::BstrToAnsi(b), text);
        SysFreeString(b);
    }
}

TEST(Guid, RegistryFormAndParsing) {
    constexpr GUID g = MakeGuid("1cf2b120-547d-101b-8e65-08002b2bd119");
    EXPECT_EQ(vosk::GuidToString(g), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
    // The braced form has 38 characters, and the terminator makes 39. The returned count includes
    // that terminator, and a buffer of 38 gets 0 instead of a cut text.
    OLECHAR buf[39];
    EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");
    EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);

    GUID parsed{};
    for (const char* text :
         {"{1CF2B120-547D-101B-8E65-08002B2BD119}", "1cf2b120-547d-101b-8e65-08002b2bd119"}) {
        // Resetting the value keeps the second spelling from passing on what the first one left
        // behind.
        parsed = GUID_NULL;
        EXPECT_TRUE(vosk::ParseGuid(text, &parsed)) << text;
        EXPECT_EQ(parsed, g) << text;
    }
    // The rejected texts are empty, lack the closing brace, end in a letter that is no hex digit,
    // have '+' for a dash, or carry a trailing blank. In each case the output must stay as it was.
    for (const char* bad :
         {"", "{1CF2B120-547D-101B-8E65-08002B2BD119", "1CF2B120-547D-101B-8E65-08002B2BD11G",
          "1CF2B120+547D-101B-8E65-08002B2BD119", "{1CF2B120-547D-101B-8E65-08002B2BD119} "}) {
        GUID untouched = GUID_NULL;
        EXPECT_FALSE(vosk::ParseGuid(bad, &untouched)) << bad;
        EXPECT_EQ(untouched, GUID_NULL);
    }
    CLSID c;
    EXPECT_EQ(CLSIDFromString(u"{1CF2B120-547D-101B-8E65-08002B2BD119}", &c), S_OK);
    EXPECT_EQ(c, g);
    // CLSIDFromString is stricter than ParseGuid: this unbraced spelling was accepted above but is
    // an error here.
    EXPECT_EQ(CLSIDFromString(u"1cf2b120-547d-101b-8e65-08002b2bd119", &c), CO_E_CLASSSTRING);
}

}  // namespace
