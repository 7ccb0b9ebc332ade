// Lookups of the components' collections by key and date: which item answers among several that
// match, and that answers follow the items and the list as they change after a first lookup (the
// keys read for earlier lookups are kept), including in the lists that the company and the
// system hand out afresh from the records they keep.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/enumvariant.h"
#include "tests/outside/components/world.h"

namespace {

// A company tax-code row in memory: its code, and its start and end dates when not 0.
Ptr<IKVTEntity> TaxRow(const char* code, DATE start = 0, DATE end = 0) {
    auto row = Create<IKVTEntity>("VoskCompany.CTaxCode");
    EXPECT_TRUE(row);
    if (!row) return row;
    EXPECT_EQ(row->InitEmpty(), S_OK);
    EXPECT_EQ(row->put_Field(Bstr("tcode"), Bstr(code)), S_OK);
    if (start) {
        EXPECT_EQ(row->put_FieldDate(Bstr("startDate"), start), S_OK);
    }
    if (end) {
        EXPECT_EQ(row->put_FieldDate(Bstr("endDate"), end), S_OK);
    }
    return row;
}

// A generic collection of the rows, in order.
Ptr<IKVTCollection> ListOf(const std::vector<IKVTEntity*>& rows) {
    auto list = Create<IKVTCollection>("VoskSystem.GenericCollection");
    for (IKVTEntity* row : rows) EXPECT_EQ(list->Add(row), S_OK);
    return list;
}

// The item found by key (and date when given), or null.
IKVTEntity* Found(IKVTCollection* list, const char* key, DATE date = 0) {
    Ptr<IKVTEntity> item;
    HRESULT hr = date ? list->get_ItemByKeyDate(Bstr(key), date, item.out())
                      : list->get_ItemByKey(Bstr(key), item.out());
    if (FAILED(hr)) {
        EXPECT_FALSE(item);
        return nullptr;
    }
    return item.get();  // the list still holds it
}

using CollectionLookups = World;

TEST_F(CollectionLookups, KeyAndDateChooseAmongSeveralRows) {
    // Rows in this order: 0 and 1 start on the same day; 2 starts later and ends; 3 starts
    // latest; 4 has no dates (in force always); 5 is another code written with other case and
    // blanks.
    std::vector<Ptr<IKVTEntity>> rows;
    rows.push_back(TaxRow("SUI", Day(2022, 1, 1)));
    rows.push_back(TaxRow("SUI", Day(2022, 1, 1)));
    rows.push_back(TaxRow("SUI", Day(2023, 1, 1), Day(2023, 12, 31)));
    rows.push_back(TaxRow("SUI", Day(2025, 1, 1)));
    rows.push_back(TaxRow("OPEN"));
    rows.push_back(TaxRow(" Mixed\t"));
    std::vector<IKVTEntity*> raw;
    for (auto& r : rows) raw.push_back(r.get());
    auto list = ListOf(raw);

    struct Case {
        const char* key;
        DATE date;
        int want;  // row index, -1 for none
    } cases[] = {
        {"SUI", Day(2021, 6, 1), -1},   // nothing started yet
        {"SUI", Day(2022, 6, 1), 0},    // two start the same day: the first in the list
        {"sui", Day(2023, 6, 1), 2},    // the latest start in force; letter case ignored
        {"SUI", Day(2024, 6, 1), 0},    // the later one has ended
        {"SUI", Day(2025, 1, 1), 3},    // from its first day
        {"SUI", 0, 0},                  // by key alone: the first in the list
        {"OPEN", Day(1990, 1, 1), 4},
        {"mixed", Day(2024, 1, 1), 5},  // blanks around the key ignored
        {" MIXED ", 0, 5},
        {"NONE", Day(2024, 1, 1), -1},
        {"", 0, -1},
    };
    for (const Case& c : cases) {
        IKVTEntity* want = c.want < 0 ? nullptr : raw[c.want];
        EXPECT_EQ(Found(list.get(), c.key, c.date), want) << c.key << " " << c.date;
    }
}

TEST_F(CollectionLookups, AnswersFollowChangesAfterAFirstLookup) {
    auto a = TaxRow("A", Day(2020, 1, 1));
    auto b = TaxRow("B", Day(2020, 1, 1));
    auto b2 = TaxRow("B", Day(2021, 1, 1));
    auto list = ListOf({a.get(), b.get(), b2.get()});
    ASSERT_EQ(Found(list.get(), "A"), a.get());
    ASSERT_EQ(Found(list.get(), "B", Day(2022, 1, 1)), b2.get());

    // An item's key or dates written after the lookup.
    ASSERT_EQ(a->put_Field(Bstr("tcode"), Bstr("Z")), S_OK);
    EXPECT_EQ(Found(list.get(), "A"), nullptr);
    EXPECT_EQ(Found(list.get(), "z"), a.get());
    ASSERT_EQ(b->put_FieldDate(Bstr("startDate"), Day(2021, 6, 1)), S_OK);
    EXPECT_EQ(Found(list.get(), "B", Day(2022, 1, 1)), b.get()) << "now the latest start";
    ASSERT_EQ(b->put_FieldDate(Bstr("endDate"), Day(2021, 12, 31)), S_OK);
    EXPECT_EQ(Found(list.get(), "B", Day(2022, 1, 1)), b2.get()) << "ended";

    // Edits abandoned: the key as it was (a new record's is empty).
    ASSERT_EQ(a->AbandonEdits(), S_OK);
    EXPECT_EQ(Found(list.get(), "Z"), nullptr);

    // Items added, moved and removed.
    auto c = TaxRow("B", Day(2019, 1, 1));
    ASSERT_EQ(list->Add(c.get()), S_OK);
    EXPECT_EQ(Found(list.get(), "B"), b.get());
    LONG count = 0;
    ASSERT_EQ(list->get_Count(&count), S_OK);
    ASSERT_EQ(list->Swap(1, count - 1), S_OK);
    EXPECT_EQ(Found(list.get(), "B"), c.get()) << "first in the list after the swap";
    ASSERT_EQ(list->RemoveObject(c.get()), S_OK);
    EXPECT_EQ(Found(list.get(), "B"), b2.get());
    VARIANT at;
    at.vt = VT_I4;
    at.lVal = 1;  // b2's place: a, b2, b
    ASSERT_EQ(list->Remove(at), S_OK);
    EXPECT_EQ(Found(list.get(), "B"), b.get());
    ASSERT_EQ(list->RemoveIx(1), S_OK);
    EXPECT_EQ(Found(list.get(), "B"), nullptr);
    EXPECT_EQ(Found(list.get(), "A"), nullptr) << "a kept its abandoned (empty) key";
    ASSERT_EQ(list->DeleteAll(), S_OK);
    ASSERT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(CollectionLookups, CopiesKeepTheirOwnList) {
    auto a = TaxRow("A");
    auto list = ListOf({a.get()});
    ASSERT_EQ(Found(list.get(), "A"), a.get());
    Ptr<IKVTCollection> copy;
    ASSERT_EQ(list->Copy(copy.out()), S_OK);
    EXPECT_EQ(Found(copy.get(), "A"), a.get());
    auto b = TaxRow("B");
    ASSERT_EQ(copy->Add(b.get()), S_OK);
    EXPECT_EQ(Found(copy.get(), "B"), b.get());
    EXPECT_EQ(Found(list.get(), "B"), nullptr);
    // The item itself is shared: its new key answers in both.
    ASSERT_EQ(a->put_Field(Bstr("tcode"), Bstr("C")), S_OK);
    EXPECT_EQ(Found(list.get(), "C"), a.get());
    EXPECT_EQ(Found(copy.get(), "C"), a.get());
    EXPECT_EQ(Found(copy.get(), "A"), nullptr);
}

TEST_F(CollectionLookups, ListsHandedOutAfreshFollowTheirRecords) {
    // The company's deduction codes: every list holds the company's kept records.
    Ptr<IKVTCollection> first, second;
    ASSERT_EQ(company_->get_DeductionCodes(first.out()), S_OK);
    IKVTEntity* uw = Found(first.get(), "UW");
    ASSERT_TRUE(uw);
    ASSERT_EQ(uw->put_Field(Bstr("dcode"), Bstr("UX")), S_OK);
    ASSERT_EQ(company_->get_DeductionCodes(second.out()), S_OK);
    EXPECT_EQ(Found(second.get(), "UX"), uw);
    EXPECT_EQ(Found(second.get(), "UW"), nullptr);
    ASSERT_EQ(uw->AbandonEdits(), S_OK);
    EXPECT_EQ(Found(first.get(), "UW"), uw);
    EXPECT_EQ(Found(second.get(), "UW"), uw);

    // The system's tax codes: every list holds copies of its own, which a change in another
    // list does not reach.
    ASSERT_EQ(system_->get_TaxCodes(first.out()), S_OK);
    IKVTEntity* fit = Found(first.get(), "FIT");
    ASSERT_TRUE(fit);
    ASSERT_EQ(fit->put_Field(Bstr("tcode"), Bstr("FIX")), S_OK);
    EXPECT_EQ(Found(first.get(), "FIX"), fit);
    EXPECT_EQ(Found(first.get(), "FIT"), nullptr);
    ASSERT_EQ(system_->get_TaxCodes(second.out()), S_OK);
    IKVTEntity* other = Found(second.get(), "FIT");
    ASSERT_TRUE(other);
    EXPECT_NE(other, fit);
    EXPECT_EQ(Found(second.get(), "FIX"), nullptr);
    // A change in the new list's copy after it was handed out.
    ASSERT_EQ(other->put_Field(Bstr("tcode"), Bstr("FIY")), S_OK);
    EXPECT_EQ(Found(second.get(), "FIY"), other);
    EXPECT_EQ(Found(second.get(), "FIT"), nullptr);
}

// The lists handed out from kept records hold the records until an item is first taken or acted
// on, and then its copy: no caller ever gets a kept record, and every way to an item of one list
// gives the same copy.
TEST_F(CollectionLookups, KeptListsHandOutOneCopyPerItem) {
    Ptr<IKVTCollection> first, second;
    ASSERT_EQ(company_->get_PayFrequencies(first.out()), S_OK);
    ASSERT_EQ(company_->get_PayFrequencies(second.out()), S_OK);
    LONG n = 0;
    ASSERT_EQ(first->get_Count(&n), S_OK);
    ASSERT_GE(n, 2);
    // By key, by position, by key again and by enumeration: the one copy.
    IKVTEntity* byKey = Found(first.get(), "W");
    ASSERT_TRUE(byKey);
    std::vector<IKVTEntity*> byIx;
    for (LONG i = 0; i < n; ++i) {
        Ptr<IKVTEntity> item;
        ASSERT_EQ(first->get_ItemByIx(i, item.out()), S_OK);
        byIx.push_back(item.get());
    }
    EXPECT_EQ(std::count(byIx.begin(), byIx.end(), byKey), 1);
    EXPECT_EQ(Found(first.get(), "W"), byKey);
    Ptr<IUnknown> unk;
    ASSERT_EQ(first->get__NewEnum(unk.out()), S_OK);
    auto items = unk.As<IEnumVARIANT>();
    ASSERT_TRUE(items);
    std::vector<IKVTEntity*> enumerated;
    VARIANT v;
    VariantInit(&v);
    ULONG got = 0;
    while (items->Next(1, &v, &got) == S_OK && got == 1) {
        IKVTEntity* e = nullptr;
        ASSERT_EQ(v.pdispVal->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&e)), S_OK);
        enumerated.push_back(e);
        e->Release();
        VariantClear(&v);
    }
    EXPECT_EQ(enumerated, byIx);
    // A copy of the list shares its items, those not yet taken included.
    Ptr<IKVTCollection> shared;
    ASSERT_EQ(second->Copy(shared.out()), S_OK);
    IKVTEntity* secondW = Found(second.get(), "W");
    ASSERT_TRUE(secondW);
    EXPECT_EQ(Found(shared.get(), "W"), secondW);
    EXPECT_NE(secondW, byKey);
    // A change to one list's copy reaches neither the other list nor a list handed out later,
    // whether the change comes before or after their first lookup.
    ASSERT_EQ(byKey->put_Field(Bstr("code"), Bstr("WX")), S_OK);
    ASSERT_EQ(byKey->put_Field(Bstr("description"), Bstr("changed")), S_OK);
    EXPECT_EQ(Found(first.get(), "WX"), byKey);
    EXPECT_EQ(Found(second.get(), "WX"), nullptr);
    Ptr<IKVTCollection> later;
    ASSERT_EQ(company_->get_PayFrequencies(later.out()), S_OK);
    EXPECT_EQ(Found(later.get(), "WX"), nullptr);
    IKVTEntity* laterW = Found(later.get(), "W");
    ASSERT_TRUE(laterW);
    BSTR text = nullptr;
    ASSERT_EQ(laterW->get_Field(Bstr("description"), &text), S_OK);
    EXPECT_NE(Take(text), "changed");
    // Each copy stands below the company.
    Ptr<IKVTEntity> parent;
    ASSERT_EQ(laterW->get_Parent(parent.out()), S_OK);
    EXPECT_EQ(parent.get(), company_.As<IKVTEntity>().get());
}

// One system tax code by its key: the answer the list's ItemByKey gives (letter case and blanks
// at the key's ends aside), a copy of its own each time, below the system; a key no code has is
// the list's error; a change saved meanwhile is answered as saved.
TEST_F(CollectionLookups, ASystemTaxCodeByKeyIsTheListsAnswerCopiedAlone) {
    Ptr<IKVTEntity> fit, again, none, saved;
    ASSERT_EQ(system_->get_TaxCodeByKey(Bstr(" fit\t"), fit.out()), S_OK);
    ASSERT_TRUE(fit);
    EXPECT_EQ(FieldText(fit.get(), "tcode"), "FIT");
    const std::string description = FieldText(fit.get(), "description");
    Ptr<IKVTEntity> parent;
    ASSERT_EQ(fit->get_Parent(parent.out()), S_OK);
    EXPECT_EQ(parent.get(), system_.As<IKVTEntity>().get());

    ASSERT_EQ(fit->put_Field(Bstr("description"), Bstr("changed")), S_OK);
    ASSERT_EQ(system_->get_TaxCodeByKey(Bstr("FIT"), again.out()), S_OK);
    EXPECT_NE(again.get(), fit.get());
    EXPECT_EQ(FieldText(again.get(), "description"), description);

    EXPECT_EQ(system_->get_TaxCodeByKey(Bstr("NOSUCH"), none.out()), E_INVALIDARG);
    EXPECT_FALSE(none);

    ASSERT_EQ(fit->SaveChanges(), S_OK);
    ASSERT_EQ(system_->get_TaxCodeByKey(Bstr("FIT"), saved.out()), S_OK);
    EXPECT_EQ(FieldText(saved.get(), "description"), "changed");
}

// An employee status code by its key: the list's ItemByKey answer (letter case and blanks at the
// key's ends aside), its error for a code the company lacks, and a change saved meanwhile.
TEST_F(CollectionLookups, AStatusCodeByKeyIsTheListsAnswer) {
    Ptr<IKVTCollection> codes;
    ASSERT_EQ(company_->get_EmpStatusCodes(codes.out()), S_OK);
    for (const char* code : {"A", " t ", "l", "X", ""}) {
        Ptr<IKVTEntity> byList, byKey;
        const HRESULT listed = codes->get_ItemByKey(Bstr(code), byList.out());
        EXPECT_EQ(company_->get_EmpStatusCodeByKey(Bstr(code), byKey.out()), listed) << "'" << code << "'";
        ASSERT_EQ(bool(byKey), bool(byList)) << "'" << code << "'";
        if (byKey) {
            EXPECT_EQ(FieldText(byKey.get(), "description"), FieldText(byList.get(), "description"));
        }
    }
    RunSql("UPDATE CEmployeeStatus SET description = 'Gone' WHERE co = 'TST' AND code = 'T'");
    Ptr<IKVTEntity> gone;
    ASSERT_EQ(company_->get_EmpStatusCodeByKey(Bstr("T"), gone.out()), S_OK);
    EXPECT_EQ(FieldText(gone.get(), "description"), "Gone");
}

// An insurance plan by its code and a date: the answer the plan list's ItemByKeyDate gives
// (letter case and blanks at the code's ends aside), a copy of its own each time, below the
// company; a code no plan has is the list's error; a change saved meanwhile is answered as saved.
TEST_F(CollectionLookups, AnInsurancePlanByKeyAndDateIsTheListsAnswerCopiedAlone) {
    const DATE on = Day(2024, 3, 1);
    Ptr<IKVTCollection> plans;
    ASSERT_EQ(company_->get_InsurancePlans(plans.out()), S_OK);
    for (const char* code : {"HMO", " hmo\t", "NOSUCH"}) {
        Ptr<IKVTEntity> byList, byKey;
        const HRESULT listed = plans->get_ItemByKeyDate(Bstr(code), on, byList.out());
        EXPECT_EQ(company_->get_InsurancePlanByKeyDate(Bstr(code), on, byKey.out()), listed) << code;
        EXPECT_EQ(bool(byKey), bool(byList)) << code;
        if (byKey && byList) {
            EXPECT_EQ(FieldText(byKey.get(), "description"), FieldText(byList.get(), "description"));
        }
    }

    Ptr<IKVTEntity> hmo, again, saved;
    ASSERT_EQ(company_->get_InsurancePlanByKeyDate(Bstr("HMO"), on, hmo.out()), S_OK);
    ASSERT_TRUE(hmo);
    Ptr<IKVTEntity> parent;
    ASSERT_EQ(hmo->get_Parent(parent.out()), S_OK);
    EXPECT_EQ(parent.get(), company_.As<IKVTEntity>().get());
    ASSERT_EQ(hmo->put_Field(Bstr("description"), Bstr("changed")), S_OK);
    ASSERT_EQ(company_->get_InsurancePlanByKeyDate(Bstr("HMO"), on, again.out()), S_OK);
    EXPECT_NE(again.get(), hmo.get());
    EXPECT_EQ(FieldText(again.get(), "description"), "HMO plan");

    ASSERT_EQ(hmo->SaveChanges(), S_OK);
    ASSERT_EQ(company_->get_InsurancePlanByKeyDate(Bstr("HMO"), on, saved.out()), S_OK);
    EXPECT_EQ(FieldText(saved.get(), "description"), "changed");
}

// A code list's item by its key (and date): the answer the company's list gives by ItemByKey or
// ItemByKeyDate (letter case and blanks at the key's ends aside), its error for a key it lacks, a
// change saved meanwhile answered as saved, and a list not answered so left to the caller.
TEST_F(CollectionLookups, AListItemByKeyIsTheListsAnswer) {
    using ListOfCompany = HRESULT (IKVTCompany::*)(IKVTCollection**);
    struct Case {
        LONG list;
        ListOfCompany listOf;
        const char* key;
        DATE date;           // 0: by key alone
        const char* field;   // compared between the two answers
    } cases[] = {
        {14, &IKVTCompany::get_DeductionCodes, "401k", 0, "description"},
        {14, &IKVTCompany::get_DeductionCodes, " uw\t", 0, "description"},
        {14, &IKVTCompany::get_DeductionCodes, "NOPE", 0, "description"},
        {15, &IKVTCompany::get_EarningCodes, "bon", 0, "description"},
        {15, &IKVTCompany::get_EarningCodes, "", 0, "description"},
        {10, &IKVTCompany::get_TaxCodes, "FIT", 0, "description"},
        {10, &IKVTCompany::get_TaxCodes, "CASUI", Day(2023, 6, 1), "priority"},
        {10, &IKVTCompany::get_TaxCodes, "casui", Day(2024, 6, 1), "priority"},
        {10, &IKVTCompany::get_TaxCodes, "CASUI", Day(2019, 6, 1), "priority"},
        {11, &IKVTCompany::get_PayFrequencies, "b", 0, "taxPeriods"},
        {13, &IKVTCompany::get_Calendars, "tst-2024-02", 0, "status"},
        {20, &IKVTCompany::get_Services, "NewHire", Day(2024, 1, 19), "serviceType"},
        {20, &IKVTCompany::get_Services, "newhire", Day(2019, 1, 1), "serviceType"},
        {20, &IKVTCompany::get_Services, "Prevailing", Day(2024, 1, 19), "serviceType"},
        {22, &IKVTCompany::get_FrequencyCodes, " m1", 0, "description"},
        {148, &IKVTCompany::get_CodeGroups, "NONE", 0, "description"},
        {152, &IKVTCompany::get_WorkersCompClasses, "8810", 0, "description"},
        {164, &IKVTCompany::get_CheckAttributes, "NONE", 0, "description"},
    };
    for (const Case& c : cases) {
        Ptr<IKVTCollection> list;
        ASSERT_EQ((company_.get()->*c.listOf)(list.out()), S_OK) << c.list;
        Ptr<IKVTEntity> byList, byKey;
        const HRESULT listed = c.date ? list->get_ItemByKeyDate(Bstr(c.key), c.date, byList.out())
                                      : list->get_ItemByKey(Bstr(c.key), byList.out());
        const HRESULT keyed = c.date ? company_->get_ListItemByKeyDate(c.list, Bstr(c.key), c.date, byKey.out())
                                     : company_->get_ListItemByKey(c.list, Bstr(c.key), byKey.out());
        EXPECT_EQ(keyed, listed) << c.list << " '" << c.key << "'";
        ASSERT_EQ(bool(byKey), bool(byList)) << c.list << " '" << c.key << "'";
        if (byKey) {
            EXPECT_EQ(FieldText(byKey.get(), c.field), FieldText(byList.get(), c.field)) << c.list << " " << c.key;
        }
    }
    // Found at all: the table above is not only of misses.
    Ptr<IKVTEntity> uw;
    ASSERT_EQ(company_->get_ListItemByKey(14, Bstr("UW"), uw.out()), S_OK);
    EXPECT_EQ(FieldText(uw.get(), "description"), "United Way");

    RunSql("UPDATE CDed SET description = 'Charity' WHERE co = 'TST' AND dcode = 'UW'");
    RunSql("UPDATE CFrequencyCode SET description = 'Monthly' WHERE co = 'TST' AND code = 'M1'");
    Ptr<IKVTEntity> charity, monthly;
    ASSERT_EQ(company_->get_ListItemByKey(14, Bstr("UW"), charity.out()), S_OK);
    EXPECT_EQ(FieldText(charity.get(), "description"), "Charity");
    ASSERT_EQ(company_->get_ListItemByKey(22, Bstr("M1"), monthly.out()), S_OK);
    EXPECT_EQ(FieldText(monthly.get(), "description"), "Monthly");

    Ptr<IKVTEntity> none;
    EXPECT_EQ(company_->get_ListItemByKey(16, Bstr("A"), none.out()), DISP_E_MEMBERNOTFOUND);
    EXPECT_FALSE(none);
}

// One code by its key follows the company's kept records between lookups: a change of a record's
// key that a caller makes in memory (the deduction codes' lists share the kept records; a list
// of copies does not take a copy's change), and a row saved through the framework or changed
// by a statement of its own, for a list that shares its records and for one that copies them.
TEST_F(CollectionLookups, AListItemByKeyFollowsItsRecordsAndTheirRows) {
    auto keyed = [&](LONG list, const char* key, Ptr<IKVTEntity>& out) {
        return company_->get_ListItemByKey(list, Bstr(key), out.out());
    };
    // A kept deduction code whose key changes in memory answers under its new key only.
    Ptr<IKVTEntity> uw, ux, gone, back;
    ASSERT_EQ(keyed(14, "UW", uw), S_OK);
    ASSERT_EQ(uw->put_Field(Bstr("dcode"), Bstr("UX")), S_OK);
    ASSERT_EQ(keyed(14, "ux", ux), S_OK);
    EXPECT_EQ(ux.get(), uw.get());
    EXPECT_EQ(keyed(14, "UW", gone), E_INVALIDARG);
    EXPECT_FALSE(gone);
    ASSERT_EQ(uw->AbandonEdits(), S_OK);
    ASSERT_EQ(keyed(14, "UW", back), S_OK);
    EXPECT_EQ(back.get(), uw.get());

    // A frequency code is handed out as a copy below the company, each time another one; a change
    // of the copy's key or description reaches no later answer.
    Ptr<IKVTEntity> m1, again, mx;
    ASSERT_EQ(keyed(22, "M1", m1), S_OK);
    Ptr<IKVTEntity> parent;
    ASSERT_EQ(m1->get_Parent(parent.out()), S_OK);
    EXPECT_EQ(parent.get(), company_.As<IKVTEntity>().get());
    ASSERT_EQ(m1->put_Field(Bstr("code"), Bstr("MX")), S_OK);
    ASSERT_EQ(m1->put_Field(Bstr("description"), Bstr("changed")), S_OK);
    EXPECT_EQ(keyed(22, "MX", mx), E_INVALIDARG);
    ASSERT_EQ(keyed(22, "m1", again), S_OK);
    EXPECT_NE(again.get(), m1.get());
    EXPECT_EQ(FieldText(again.get(), "description"), "First check of the month");

    // Saved through the framework: the next answer is the saved row, in either kind of list.
    ASSERT_EQ(again->put_Field(Bstr("description"), Bstr("Saved")), S_OK);
    ASSERT_EQ(again->SaveChanges(), S_OK);
    Ptr<IKVTEntity> saved;
    ASSERT_EQ(keyed(22, "M1", saved), S_OK);
    EXPECT_EQ(FieldText(saved.get(), "description"), "Saved");
    ASSERT_EQ(uw->put_Field(Bstr("description"), Bstr("Saved too")), S_OK);
    ASSERT_EQ(uw->SaveChanges(), S_OK);
    Ptr<IKVTEntity> savedUw;
    ASSERT_EQ(keyed(14, "UW", savedUw), S_OK);
    EXPECT_EQ(FieldText(savedUw.get(), "description"), "Saved too");

    // Changed by statements outside the framework: a new row and a row gone.
    RunSql("INSERT INTO CFrequencyCode (co, code, description, minDays, periodInMonth) "
           "VALUES ('TST', 'Q1', 'Quarterly', 0, 0)");
    RunSql("DELETE FROM CDed WHERE co = 'TST' AND dcode = 'UW'");
    Ptr<IKVTEntity> q1, deleted;
    ASSERT_EQ(keyed(22, "Q1", q1), S_OK);
    EXPECT_EQ(FieldText(q1.get(), "description"), "Quarterly");
    EXPECT_EQ(keyed(14, "UW", deleted), E_INVALIDARG);
    EXPECT_FALSE(deleted);
}

// One code by its key follows a change of any of the company's kept deduction codes, not only of
// the one a lookup answered before: here a record reached through a copy of a list the company
// handed out takes another key, then is loaded with another row's values and with its own again.
TEST_F(CollectionLookups, AListItemByKeyFollowsAChangeOfAnyKeptRecord) {
    auto keyed = [&](const char* key, Ptr<IKVTEntity>& out) {
        return company_->get_ListItemByKey(14, Bstr(key), out.out());
    };
    Ptr<IKVTEntity> uw;
    ASSERT_EQ(keyed("UW", uw), S_OK);  // the kept records' keys are read

    Ptr<IKVTCollection> list, copy;
    ASSERT_EQ(company_->get_DeductionCodes(list.out()), S_OK);
    ASSERT_EQ(list->Copy(copy.out()), S_OK);
    Ptr<IKVTEntity> k401;
    ASSERT_EQ(copy->get_ItemByKey(Bstr("401K"), k401.out()), S_OK);
    ASSERT_EQ(k401->put_Field(Bstr("dcode"), Bstr("ZZ")), S_OK);
    Ptr<IKVTEntity> zz, was401;
    ASSERT_EQ(keyed("zz", zz), S_OK);
    EXPECT_EQ(zz.get(), k401.get());
    EXPECT_EQ(keyed("401K", was401), E_INVALIDARG);

    ASSERT_EQ(k401->Load(Bstr("MED"), 0), S_OK);
    Ptr<IKVTEntity> gone;
    EXPECT_EQ(keyed("ZZ", gone), E_INVALIDARG);
    EXPECT_FALSE(gone);
    ASSERT_EQ(k401->Load(Bstr("401K"), 0), S_OK);
    Ptr<IKVTEntity> back, uwAgain;
    ASSERT_EQ(keyed("401k", back), S_OK);
    EXPECT_EQ(back.get(), k401.get());
    ASSERT_EQ(keyed("UW", uwAgain), S_OK);
    EXPECT_EQ(uwAgain.get(), uw.get());

    // Many keys the list lacks, asked in turn (more than the company keeps answers for), leave
    // the answers as they were: a held key still finds its record, a lacking one still fails, and
    // a key changed after them is followed.
    for (int i = 0; i < 300; ++i) {
        Ptr<IKVTEntity> missing;
        ASSERT_EQ(keyed(("NO" + std::to_string(i)).c_str(), missing), E_INVALIDARG) << i;
    }
    Ptr<IKVTEntity> uwLast, lacking, renamed;
    ASSERT_EQ(keyed(" uw", uwLast), S_OK);
    EXPECT_EQ(uwLast.get(), uw.get());
    EXPECT_EQ(keyed("NO7", lacking), E_INVALIDARG);
    ASSERT_EQ(uw->put_Field(Bstr("dcode"), Bstr("NO7")), S_OK);
    ASSERT_EQ(keyed("NO7", renamed), S_OK);
    EXPECT_EQ(renamed.get(), uw.get());
    ASSERT_EQ(uw->AbandonEdits(), S_OK);
}

}  // namespace
