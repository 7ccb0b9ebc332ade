// Reads through a field site: each answer is the one the record's own typed reads give, the site
// keeps each class's own index, and an unknown field fails as a read by name does.
#include <string>

#include "outside/voskole/entitypart.h"
#include "outside/voskole/fieldreads.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "tests/outside/voskole/fixture.h"

namespace voskole_test {
namespace {

using vosk::voskole::FieldSite;

// What the framework's reads by name give for a field: the text (narrowed, up to its first NUL),
// the number, the whole number and the date, each with its HRESULT.
struct ByName {
    HRESULT textHr, numberHr, longHr, dateHr;
    std::string text;
    double number = 0, date = 0;
    LONG whole = 0;
};

ByName ReadByName(CKVTEntityBase& record, const char* field) {
    ByName r;
    BSTR b = nullptr;
    r.textHr = record.ImplGetField(field, &b);
    if (SUCCEEDED(r.textHr)) {
        r.text = vosk::BstrToAnsi(b);
        r.text.resize(r.text.find('\0') == std::string::npos ? r.text.size() : r.text.find('\0'));
        SysFreeString(b);
    }
    r.numberHr = record.ImplGetFieldDouble(field, &r.number);
    r.longHr = record.ImplGetFieldLong(field, &r.whole);
    r.dateHr = record.ImplGetFieldDate(field, &r.date);
    return r;
}

// Every kind of stored value (ASCII and accented texts, decimals, floats, integers, flags, dates,
// NULLs, a number written into a text column and texts that are no number) reads the same through
// a site as by name.
// A stored text read as a BSTR is its UTF-16 form, whatever its length and wherever a character
// past ASCII stands (texts are widened eight bytes at a time, the rest one by one).
TEST(StoredTextAsBstr, IsTheTextsUtf16FormAtEveryLength) {
    const std::string ascii = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 33u}) {
        const std::string text = ascii.substr(0, length);
        BSTR b = vosk::voskole::BstrFromUtf8(text);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::u16string(vosk::BstrView(b)), std::u16string(text.begin(), text.end())) << length;
        SysFreeString(b);
    }
    // "é" (two bytes in UTF-8) at each place of a 17-character text.
    for (std::size_t at : {0u, 3u, 7u, 8u, 14u, 15u, 16u}) {
        std::string text = ascii.substr(0, 16);
        std::u16string wide(text.begin(), text.end());
        text.insert(at, "\xC3\xA9");
        wide.insert(at, 1, u'\u00E9');
        BSTR b = vosk::voskole::BstrFromUtf8(text);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::u16string(vosk::BstrView(b)), wide) << at;
        SysFreeString(b);
    }
}

TEST_F(VoskOleTest, ASiteReadsEveryKindOfValueAsTheReadsByName) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    CKVTEntityBase* record = vosk::voskole::EntityPart(e);
    ASSERT_NE(record, nullptr);
    struct Case {
        const char* field;
        const char* put;  // written first as text (null: as loaded)
    };
    const Case cases[] = {
        {"code", nullptr},       {"name", "Caf\xe9 cr\xe8me"}, {"amount", nullptr},  {"hours", nullptr},
        {"qty", nullptr},        {"active", nullptr},          {"startDate", nullptr}, {"endDate", nullptr},
        {"refId", nullptr},      {"name", "12.5"},             {"name", ""},         {"amount", "-0.01"},
        {"startDate", "02/29/2024 18:00"}, {"amount", "2.5"},   {"amount", "-2.5"},
        {"amount", "3000000000"},  // beyond a whole number's range: the overflow failure
    };
    for (const Case& c : cases) {
        if (c.put) {
            ASSERT_EQ(e->put_Field(B(c.field), B(c.put)), S_OK) << c.field;
        }
        const FieldSite site(c.field);
        const ByName expected = ReadByName(*record, c.field);
        CString text;
        double number = -1, date = -1;
        EXPECT_EQ(vosk::voskole::ReadFieldText(*record, site, &text), expected.textHr) << c.field;
        EXPECT_EQ(std::string(text.GetString()), expected.text) << c.field;
        EXPECT_EQ(vosk::voskole::ReadFieldDouble(*record, site, &number), expected.numberHr) << c.field;
        if (SUCCEEDED(expected.numberHr)) {
            EXPECT_EQ(number, expected.number) << c.field;
        }
        LONG whole = -1;
        EXPECT_EQ(vosk::voskole::ReadFieldLong(*record, site, &whole), expected.longHr) << c.field;
        if (SUCCEEDED(expected.longHr)) {
            EXPECT_EQ(whole, expected.whole) << c.field;
        }
        EXPECT_EQ(vosk::voskole::ReadFieldDate(*record, site, &date), expected.dateHr) << c.field;
        if (SUCCEEDED(expected.dateHr)) {
            EXPECT_EQ(date, expected.date) << c.field;
        }
    }
    // Stated values: the last ones written above.
    const FieldSite amount("amount"), start("startDate"), code("code");
    double d = 0;
    LONG whole = 0;
    EXPECT_EQ(vosk::voskole::ReadFieldLong(*record, amount, &whole), DISP_E_OVERFLOW);
    ASSERT_EQ(e->put_Field(B("amount"), B("-2.5")), S_OK);
    ASSERT_EQ(vosk::voskole::ReadFieldLong(*record, amount, &whole), S_OK);
    EXPECT_EQ(whole, -3);  // halves round away from zero
    ASSERT_EQ(e->put_Field(B("amount"), B("-0.01")), S_OK);
    ASSERT_EQ(vosk::voskole::ReadFieldDouble(*record, amount, &d), S_OK);
    EXPECT_DOUBLE_EQ(d, -0.01);
    ASSERT_EQ(vosk::voskole::ReadFieldDate(*record, start, &d), S_OK);
    EXPECT_DOUBLE_EQ(d, 45351.75);  // 2024-02-29 18:00
    CString text;
    ASSERT_EQ(vosk::voskole::ReadFieldText(*record, code, &text), S_OK);
    EXPECT_STREQ(text.GetString(), "B2");
    e->Release();
    owner->Release();
}

// A stored text read through a site is the read by name's text at every length, with a NUL (the
// text ends there) or a character past ASCII at the start, inside or at the end: every length up
// to two words of eight, so each length of a word's last part (read in loads of fixed size) is met.
TEST_F(VoskOleTest, ASiteReadsATextWithANulOrAnAccentAsTheReadByName) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    CKVTEntityBase* record = vosk::voskole::EntityPart(e);
    ASSERT_NE(record, nullptr);
    const FieldSite site("name");
    const std::u16string letters = u"abcdefghijklmnopqrstuvwxyz";
    for (std::size_t length = 1; length <= 17; ++length) {
        for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            for (char16_t odd : {u'\0', u'\u00E9'}) {
                std::u16string text = letters.substr(0, length);
                text[at] = odd;
                BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                ASSERT_EQ(e->put_Field(B("name"), b), S_OK);
                SysFreeString(b);
                const ByName expected = ReadByName(*record, "name");
                CString read;
                EXPECT_EQ(vosk::voskole::ReadFieldText(*record, site, &read), S_OK);
                EXPECT_EQ(std::string(read.GetString()), expected.text) << length << " " << at << " " << int(odd);
                if (odd == u'\0') {
                    EXPECT_EQ(expected.text.size(), at);
                } else {
                    EXPECT_EQ(expected.text.size(), length);
                }
            }
        }
    }
    e->Release();
    owner->Release();
}

// A text compared where it is stored answers as the read by name compared in full: letter case,
// a longer or shorter text, an accented text against its ASCII look-alike, NULL against the empty
// text; a value that is no text is left to the read, and an unknown field fails.
TEST_F(VoskOleTest, ASitesTextComparedWhereStoredAnswersAsTheReadByName) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* e = LoadedItem(owner, "B2");
    CKVTEntityBase* record = vosk::voskole::EntityPart(e);
    ASSERT_NE(record, nullptr);
    struct Case {
        const char* put;  // written to "name" first (null: written NULL)
        const char* ascii;
    };
    const Case cases[] = {
        {"Beta", "Beta"},   {"Beta", "beta"}, {"Beta", "Bet"}, {"Beta", "Betas"}, {"Caf\xe9", "Cafe"},
        {"Caf\xe9", "Caf"}, {"", ""},         {"", "x"},       {nullptr, ""},     {nullptr, "x"},
    };
    const FieldSite name("name");
    for (const Case& c : cases) {
        if (c.put) {
            ASSERT_EQ(e->put_Field(B("name"), B(c.put)), S_OK) << c.put;
        } else {
            VARIANT null;
            null.vt = VT_NULL;
            ASSERT_EQ(record->ImplPutFieldV("name", null), S_OK);
        }
        BSTR b = nullptr;
        ASSERT_EQ(record->ImplGetField("name", &b), S_OK);
        const std::u16string read(vosk::BstrView(b));
        SysFreeString(b);
        const std::string ascii(c.ascii);
        bool same = !(read == std::u16string(ascii.begin(), ascii.end()));
        ASSERT_EQ(vosk::voskole::FieldTextIs(*record, name, ascii, &same), S_OK) << c.ascii;
        EXPECT_EQ(same, read == std::u16string(ascii.begin(), ascii.end()))
            << (c.put ? c.put : "NULL") << " / " << c.ascii;
    }
    bool same = false;
    EXPECT_EQ(vosk::voskole::FieldTextIs(*record, FieldSite("amount"), "1", &same), S_FALSE);
    EXPECT_EQ(vosk::voskole::FieldTextIs(*record, FieldSite("noSuchField"), "", &same), E_INVALIDARG);
    EXPECT_EQ(LastError(e), "Unknown field.");
    e->Release();
    owner->Release();
}

// One site read from two classes gives each its own field; an unknown field fails with the
// framework's texts.
TEST_F(VoskOleTest, ASiteKeepsEachClassesOwnFieldAndRefusesAnUnknownOne) {
    IKVTEntity* owner = LoadedOwner();
    IKVTEntity* item = LoadedItem(owner, "A1");
    CKVTEntityBase* ownerRecord = vosk::voskole::EntityPart(owner);
    CKVTEntityBase* itemRecord = vosk::voskole::EntityPart(item);
    static const FieldSite name("NAME");  // any case names the field
    for (int round = 0; round < 2; ++round) {
        CString text;
        ASSERT_EQ(vosk::voskole::ReadFieldText(*ownerRecord, name, &text), S_OK);
        EXPECT_STREQ(text.GetString(), "Ann");
        ASSERT_EQ(vosk::voskole::ReadFieldText(*itemRecord, name, &text), S_OK);
        EXPECT_STREQ(text.GetString(), "Alpha");
        EXPECT_EQ(vosk::voskole::FieldIndexAt(*itemRecord, name), itemRecord->FieldIndex("name"));
        EXPECT_EQ(vosk::voskole::FieldIndexAt(*ownerRecord, name), ownerRecord->FieldIndex("name"));
    }
    const FieldSite missing("noSuchField");
    CString text = "left";
    double d = 0;
    EXPECT_EQ(vosk::voskole::ReadFieldText(*itemRecord, missing, &text), E_INVALIDARG);
    EXPECT_EQ(vosk::voskole::ReadFieldDouble(*itemRecord, missing, &d), E_INVALIDARG);
    EXPECT_EQ(LastError(item), "Unknown field.");
    EXPECT_EQ(LastErrorExtended(item), "'noSuchField' is not a field of TItem.");
    item->Release();
    owner->Release();
}

}  // namespace
}  // namespace voskole_test
