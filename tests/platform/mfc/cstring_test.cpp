/*
 * Pins down how CString formats, searches, edits, compares and converts text held as Windows-1252
 * bytes. Positions and counts out of range are clamped or answered with a neutral result; they do
 * not raise an error. Many operations change the string in place, so tests that need the original
 * again work on a copy. Several cases feed a string its own buffer, which requires the source to
 * be read before the storage changes. Direct writes go through GetBuffer and must be closed with
 * ReleaseBuffer, which settles the length again.
 */
#include "platform/mfc/cstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/com/bstr.h"

namespace {

// A string type of another library that turns into text only through CString.
struct WrappedText {
    std::string text;
    // The conversion is implicit, so Format has to recognise a type it has never seen by its
    // ability to become a CString.
    operator CString() const { return CString(text); }
};

TEST(CStringFormat, FormatsEachArgumentByItsRealType) {
    struct Case {
        CString got;
        const char* want;
    };
    CString name("Smith");
    std::int32_t negative = -1;
    std::int64_t big = 1234567890123LL;
    // A generic lambda hands each argument on with its own type. Format depends on that, since the
    // type of the argument counts for more than the length letters in the format.
    auto fmt = [](const char* f, const auto&... a) {
        CString s;
        s.Format(f, a...);
        return s;
    };
    // Some results follow from the numbers. 70000 under %hd keeps its low 16 bits, 70000 - 65536 =
    // 4464. A 32-bit -1 under %u is 4294967295, not a 64-bit value. 2.675 is stored slightly below
    // the half and prints as 2.67.
    const Case cases[] = {
        {fmt("%s, %s", name, "John"), "Smith, John"},   // a CString is its text
        {fmt("%i checks found", 3), "3 checks found"},  //
        {fmt("%ld", 42), "42"},                         // int under %ld is still an int
        {fmt("%d", big), "1234567890123"},              // a 64-bit value is not cut
        {fmt("%u %x %X", negative, negative, 255), "4294967295 ffffffff FF"},  // width of the argument
        {fmt("%08.2f|%-6d|%+d", 3.14159, 42, 7), "00003.14|42    |+7"},
        {fmt("%5s|%-5s|%.2s", "ab", "cd", "xyz"), "   ab|cd   |xy"},
        {fmt("%*d|%-*d|%.*f", 4, 7, 3, 1, 2, 2.5), "   7|1  |2.50"},
        {fmt("%c%c", 'A', 66), "AB"},
        {fmt("%hd", 70000), "4464"},  // h narrows as C does
        {fmt("%I64d %I64u", big, std::uint64_t(18446744073709551615ULL)),
         "1234567890123 18446744073709551615"},
        {fmt("100%% of %s", "pay"), "100% of pay"},
        {fmt("%s", static_cast<const char*>(nullptr)), "(null)"},
        {fmt("%s", u"Fran\u00e7ois"), "Fran\xe7ois"},  // UTF-16 text is converted
        {fmt("%.2f", 2.675), "2.67"},
        {fmt("%s", 12), "12"},        // a number under %s: its digits
        {fmt("%d and %s"), " and "},  // missing arguments: nothing
        {fmt("%n%d", 5, 6), "6"},     // %n writes nothing anywhere
        {fmt("50%"), "50%"},
        {fmt("%q"), "%q"},
        {fmt("id=%s, bcode=%s", WrappedText{"E01"}, std::string_view("VAC")), "id=E01, bcode=VAC"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);

    // Widths are bounded, so a runaway width cannot ask for gigabytes.
    EXPECT_EQ(fmt("%999999999d", 1).GetLength(), 100000);
    // A width taken from an argument meets the same limit as one written in the format.
    EXPECT_EQ(fmt("%*d", 2000000000, 1).GetLength(), 100000);

    CString s("a");
    s.AppendFormat("-%d", 1);
    // Both arguments are the destination itself, so the result has to be built completely before s
    // is overwritten.
    s.Format("%s%s", s, s);  // an argument may be the string being formatted
    EXPECT_EQ(s, "a-1a-1");
}

TEST(CString, PartsAndSearchesClampTheirPositions) {
    CString s("Hello World");
    EXPECT_EQ(s.Mid(6), "World");
    EXPECT_EQ(s.Mid(6, 3), "Wor");
    // Only the start is clamped, from -2 to 0; the count stays 3, so the result is "Hel" and not
    // "H".
    EXPECT_EQ(s.Mid(-2, 3), "Hel");
    EXPECT_EQ(s.Mid(20), "");
    EXPECT_EQ(s.Mid(3, -1), "");
    EXPECT_EQ(s.Left(5), "Hello");
    EXPECT_EQ(s.Left(99), "Hello World");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(5), "World");
    EXPECT_EQ(s.Right(99), "Hello World");
    EXPECT_EQ(s.Find('o'), 4);
    EXPECT_EQ(s.Find('o', 5), 7);
    EXPECT_EQ(s.Find('o', 99), -1);
    EXPECT_EQ(s.Find("World"), 6);
    EXPECT_EQ(s.Find("world"), -1);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.ReverseFind('o'), 7);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    // The earliest position wins, not the first character of the set: 'W' is at 6 and 'd' at 10.
    EXPECT_EQ(s.FindOneOf("dW"), 6);
    EXPECT_EQ(s.SpanIncluding("HeloW "), "Hello Wo");
    EXPECT_EQ(s.SpanExcluding(" "), "Hello");
    EXPECT_EQ(s.GetAt(0), 'H');
    EXPECT_EQ(s.GetAt(99), '\0');
    EXPECT_EQ(s[4], 'o');
}

TEST(CString, EditingOperationsReportWhatTheyChanged) {
    CString s("a,b,,c");
    EXPECT_EQ(s.Replace(",", ", "), 3);
    EXPECT_EQ(s, "a, b, , c");
    EXPECT_EQ(s.Replace("", "x"), 0);
    EXPECT_EQ(s.Replace(' ', '_'), 3);
    EXPECT_EQ(s.Remove('_'), 3);
    EXPECT_EQ(s, "a,b,,c");
    CString q("O'Brien's");
    // The replacement contains the text searched for, so the search must go on after it;
    // rescanning would never end.
    EXPECT_EQ(q.Replace("'", "''"), 2);
    EXPECT_EQ(q, "O''Brien''s");

    CString t("  \t padded \r\n");
    // Trimming changes the string itself, so each check works on a copy of t.
    EXPECT_EQ(CString(t).Trim(), "padded");
    EXPECT_EQ(CString(t).TrimLeft(), "padded \r\n");
    EXPECT_EQ(CString(t).TrimRight(), "  \t padded");
    EXPECT_EQ(CString("000120").TrimLeft('0'), "120");
    // The argument is a set of characters, not a word, which is why "yx" at the end goes as well.
    EXPECT_EQ(CString("xy-abc-yx").Trim("xy"), "-abc-");
    EXPECT_EQ(CString("   ").Trim(), "");

    // The literal is split because a hex escape takes every hex digit that follows: "\xe9" and "e"
    // in one piece would be read as one larger number.
    CString u(
        "Cr\xe8me br\xfbl\xe9"
        "e");  // Windows-1252 bytes
    EXPECT_EQ(CString(u).MakeUpper(),
              "CR\xc8ME BR\xdbL\xc9"
              "E");
    // The last two letters show why adding a fixed 0x20 is not enough: 0x8A pairs with 0x9A and
    // 0x9F with 0xFF.
    EXPECT_EQ(CString("\xc0\xc9\xce Abc\x8a\x9f").MakeLower(), "\xe0\xe9\xee abc\x9a\xff");
    EXPECT_EQ(CString("abc").MakeReverse(), "cba");

    CString e("ABC");
    e.Insert(1, "xy");
    // A position beyond the end appends.
    e.Insert(99, '!');
    EXPECT_EQ(e, "AxyBC!");
    e.Delete(1, 2);
    EXPECT_EQ(e, "ABC!");
    e.SetAt(3, '?');
    e.SetAt(10, '?');  // outside: nothing changes
    EXPECT_EQ(e, "ABC?");
}

// Assigning a text that lies in the string's own buffer (its tail, or all of it) copies it whole,
// short or long.
TEST(CString, TakesATextFromItsOwnBuffer) {
    // Two lengths are tried because a short text may be stored inside the string object and a long
    // one on the heap, where overlap goes wrong in different ways.
    for (const char* start : {"abcdef", "a text longer than any short buffer holds"}) {
        CString s(start);
        s = s.GetString() + 2;
        EXPECT_STREQ(s.GetString(), start + 2);
        s = s.GetString();
        EXPECT_STREQ(s.GetString(), start + 2);
        s = static_cast<const char*>(nullptr);
        EXPECT_TRUE(s.IsEmpty());
    }
}

TEST(CString, ComparisonsAndConcatenation) {
    CString a("abc");
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(a != "ABC");
    EXPECT_TRUE(a < CString("abd"));
    EXPECT_TRUE(a > "ab");
    EXPECT_EQ(a.Compare("abc"), 0);
    EXPECT_LT(a.Compare("abd"), 0);
    EXPECT_EQ(a.CompareNoCase("ABC"), 0);
    EXPECT_EQ(CString("\xc9"
                      "COLE")
                  .CompareNoCase("\xe9"
                                 "cole"),
              0);
    EXPECT_LT(a.CompareNoCase("ABD"), 0);
    // Bytes spelled alike, then a text that ends or differs only in case.
    EXPECT_LT(a.CompareNoCase("abcd"), 0);
    EXPECT_GT(a.CompareNoCase("ab"), 0);
    EXPECT_EQ(CString("abcDE").CompareNoCase("abcde"), 0);
    EXPECT_GT(CString("abcE").CompareNoCase("abcd"), 0);
    EXPECT_GT(CString("\xe9").Compare("z"), 0);  // bytes compare unsigned
    // Texts whose first eight bytes agree are decided by the bytes after, each way.
    struct Case {
        const char* left;
        const char* right;
        int sign;
    };
    const Case longer[] = {
        {"EmployeeNumber", "EmployeeNumber", 0},  {"EmployeeNumber", "EmployeeNumbers", -1},
        {"EmployeeNumbers", "EmployeeNumber", 1}, {"EmployeeA", "EmployeeB", -1},
        {"Employee\xe9", "Employeez", 1},         {"Employee", "Employee", 0},
        {"Employee", "EmployeeX", -1},            {"EmployeeX", "Employee", 1},
    };
    for (const Case& c : longer) {
        // The result is compared with exactly -1, 0 or 1, so Compare may not return a raw byte
        // difference.
        const int r = CString(c.left).Compare(c.right);
        EXPECT_EQ(r, c.sign) << c.left << " / " << c.right;
    }
    // A null pointer counts as empty text: equal to "" and smaller than "a".
    EXPECT_EQ(CString("").Compare(nullptr), 0);
    EXPECT_GT(CString("a").Compare(nullptr), 0);

    CString s = a + "-" + CString("d") + 'e';
    s += "f";
    s += 'g';
    s += s;  // appending itself
    EXPECT_EQ(s, "abc-defgabc-defg");
    EXPECT_EQ('x' + a, "xabc");
    EXPECT_EQ(std::strlen(a), 3u);  // passes as const char*
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(CString('-', 3), "---");
    s.Empty();
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(CString, TokenizeWalksTokensAndEndsWithMinusOne) {
    CString s(",,alpha,,beta gamma,");
    int pos = 0;
    std::string seen;
    // Tokenize moves pos past each token and sets it to -1 when none is left. The condition tests
    // pos and not the token, and the final empty token is not added.
    for (CString tok = s.Tokenize(", ", pos); pos != -1; tok = s.Tokenize(", ", pos))
        seen += "[" + tok.str() + "]";
    EXPECT_EQ(seen, "[alpha][beta][gamma]");
    pos = 0;
    EXPECT_EQ(CString("").Tokenize(",", pos), "");
    EXPECT_EQ(pos, -1);
    pos = 0;
    EXPECT_EQ(CString(",,,").Tokenize(",", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(CString, BufferAccess) {
    CString s("abc");
    char* p = s.GetBuffer(10);
    std::strcpy(p, "hello");
    // Without an argument the length is found again from the terminator that strcpy wrote.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "hello");
    EXPECT_EQ(s.GetLength(), 5);
    p = s.GetBuffer(0);
    p[1] = 'E';
    // An explicit length cuts the text there, so "hEllo" becomes "hEl".
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, "hEl");
    std::memcpy(s.GetBufferSetLength(4), "wxyz", 4);
    // memcpy wrote no terminator, so the length has to be stated.
    s.ReleaseBuffer(4);
    EXPECT_EQ(s, "wxyz");
}

TEST(CString, ConvertsToAndFromBstr) {
    CString s("Caf\xe9 \x96 5\x80");  // 1252 bytes: e acute, en dash, euro sign
    BSTR b = s.AllocSysString();
    EXPECT_EQ(std::u16string(vosk::BstrView(b)), u"Caf\u00e9 \u2013 5\u20ac");
    EXPECT_EQ(CString(b), s);
    SysFreeString(b);

    // Up to the first 0; a null BSTR is empty; characters 1252 lacks become '?'.
    const char16_t embedded[] = {u'a', u'b', 0, u'c'};
    EXPECT_EQ(CString(embedded, 4), "ab");
    EXPECT_EQ(CString(static_cast<BSTR>(nullptr)), "");
    EXPECT_EQ(CString(u"\u4e2d"), "?");

    BSTR target = SysAllocString(u"old");
    // The old BSTR in target is replaced, and the pointer may change. The caller still owns just
    // one string and frees it once.
    CString("new").SetSysString(&target);
    EXPECT_EQ(std::u16string(vosk::BstrView(target)), u"new");
    SysFreeString(target);
    CString empty;
    b = empty.AllocSysString();
    // An empty string gives a real BSTR of length 0, not null.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 0u);
    SysFreeString(b);
}

}  // namespace
