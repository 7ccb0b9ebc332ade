// What one CalculateTaxes call keeps of the employee's taxes (CEPaycheck::KeptTaxTables) and the
// scope that opens the keep; shared by the taxable-wage run and the tax stage.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/ETax.h"
#include "outside/components/system/keptlookups.h"

// What one CalculateTaxes call reads of each employee tax: its tables by date, its code (as text and
// as the field's own text), whether it is in force at a date, its flags, its Social Security family
// and the company's record of its code at a date. The taxable-wage run reads a tax's table for its
// wage basis and the stage reads it again to compute the tax; one read serves both, so the wages
// and the tax come from the same entry; the runs and the stage ask the same flags of every tax
// many times over (once per line, per pass). Nothing in the call writes the paycheck's tax records
// or the company's codes (the taxes the lines name are added to the copy, whole, before anything
// reads them), so no answer can change while the call runs; the keep ends with the call and the
// next calculation reads everything afresh, but for the tables, which the payroll's paychecks
// share while the system's tables and codes are unwritten (KeptTaxTableOf). Each entry holds its
// tax, so an address is never taken for another record. A table a rule changes is cloned first,
// so the kept one stays as read.
// What the stage reads of a tax-table entry the paychecks keep from one to the next (its start
// and end, its calculation method and its wage limit), read once with it: a kept entry is only
// read, never changed (a rule that changes one changes a clone).
struct KeptTableFigures {
    DATE start = 0, end = 0;
    CString calcMethod;
    double wageLimit = 0;
};

// A tax's code as the to-date totals and the paycheck's figures take it, and its third-party
// twin's (the code and "3P"), made once for the call of its kept code.
struct KeptCodeTexts {
    kvt_bstr_t code, twin;
};

struct CEPaycheck::KeptTaxTables {
    struct Facts {
        TaxPtr tax;
        std::optional<CString> tcode, ficaFamily;
        std::optional<std::u16string> field;  // the record's tcode field, as get_Field gives it
        std::vector<std::pair<DATE, EntityPtr>> tables;        // the tax's table by date
        std::vector<std::pair<DATE, bool>> active;
        std::vector<std::pair<HRESULT (IKVTETax::*)(LONG*), LONG>> flags;  // flags without a place below
        // The flags asked most, by their place: the system code's (PayrollCodeFlags' order) and
        // then the record's own columns (RecordFlags' order, EPaycheckTaxes.cpp).
        std::array<std::optional<LONG>, 8> flagAt;
        std::vector<std::pair<DATE, EntityPtr>> companyCodes;  // the company's record of the code by date
        // The key of the tax's system code among the payroll's keeps (the data source and the stored
        // code); empty when the tax cannot be keyed. Set at the first question that needs it.
        std::optional<std::string> codeKey;
        // Held apart: the texts stay where they are while the keep grows. `codeTextsAt` is the
        // tax's texts: the thread's texts of its code, else `codeTexts`.
        std::unique_ptr<const KeptCodeTexts> codeTexts;
        const KeptCodeTexts* codeTextsAt = nullptr;
    };
    std::vector<Facts> facts;

    // The copy's taxes in collection order with their tcode fields, as far as they have been
    // gone through, and the company's records of the earning codes asked about. The call writes
    // no company code, and the copy of the taxes is whole before anything asks.
    std::vector<std::pair<TaxPtr, std::u16string>> byIndex;

    // Tax `index` of the employee's taxes (`taxes`), taken from the collection once for the call:
    // the taxable-wage run, the stage's loop and its last passes and each look-up of a tax by its
    // field go through the same taxes in turn. The list is of one collection at one count: the
    // taxes the lines name are added (the count moves) before the passes read, and nothing in the
    // call puts one tax in another's place. Another collection, or a count that moved, starts the
    // list again. Without a keep (`keep` null) the collection is asked each time.
    static TaxPtr TaxAt(KeptTaxTables* keep, IKVTCollection* taxes, LONG index) {
        if (!keep || index < 0) return vosk::paycheck::taxreads::TaxAt(taxes, index);
        const LONG count = vosk::paycheck::taxreads::CountOf(taxes);
        if (keep->taxList.GetInterfacePtr() != taxes || keep->taxListCount != count) {
            keep->taxList = taxes;
            keep->taxListCount = count;
            keep->taxAt.clear();
        }
        if (index >= count) return vosk::paycheck::taxreads::TaxAt(taxes, index);
        if (keep->taxAt.empty()) keep->taxAt.resize(static_cast<std::size_t>(count));
        TaxPtr& kept = keep->taxAt[static_cast<std::size_t>(index)];
        if (!kept) kept = vosk::paycheck::taxreads::TaxAt(taxes, index);
        return kept;
    }
    CollectionPtr taxList;  // held, so that its address is never taken for another collection's
    LONG taxListCount = -1;
    std::vector<TaxPtr> taxAt;
    // An earning code asked about: its company record, and whether the record's own interface
    // names no blocked tax at all (then it is blocked for none, and no tax needs to ask it).
    struct Earning {
        std::u16string code;
        EntityPtr record;
        bool blocksNone = false;
    };
    std::vector<Earning> earnings;
    // The figures of the kept table entries the call has been handed, each with its entry.
    std::vector<std::pair<EntityPtr, KeptTableFigures>> tableFigures;
    const KeptTableFigures* FiguresOf(IKVTEntity* table) const {
        for (const auto& [entry, figures] : tableFigures)
            if (entry.GetInterfacePtr() == table) return &figures;
        return nullptr;
    }

    // The employee's to-date collections asked for, by period, SS switch and date. The employee
    // hands out the same collection for these until its child collections are released, which
    // nothing in the call does; the zero records lookups add go into that same collection.
    struct ToDates {
        ToDatePeriod period;
        bool ss;
        DATE date;
        CollectionPtr totals;
    };
    std::vector<ToDates> toDates;

    // Where the system's tax tables and codes (STaxTable, STaxCode) of its data source stood when
    // the call first asked for a table the paychecks keep from one to the next (EPaycheckTaxes.cpp):
    // the call writes neither, so it takes them once.
    struct SystemTables {
        std::string dsn;
        std::array<vosk::components::KeptLookups::Stamp, 2> stamps;
        vosk::components::KeptLookups::Stamp details;  // STaxCodeDetail's
    };
    std::optional<SystemTables> systemTables;

    // The company whose codes the call looks up and where its codes' table (CTax) stood when the
    // call first asked for one the paychecks keep from one to the next (EPaycheckTaxes.cpp).
    struct CompanyCodes {
        EntityPtr company;
        vosk::components::KeptLookups::Stamp stamp;
    };
    std::optional<CompanyCodes> companyCodes;

    // The questions come tax by tax, and the passes go through the taxes in their order: the entry
    // last asked for is compared first, then the one after it.
    Facts& Of(IKVTETax* tax) {
        if (last < facts.size() && facts[last].tax.GetInterfacePtr() == tax) [[likely]]
            return facts[last];
        return Find(tax);
    }
    [[gnu::noinline]] Facts& Find(IKVTETax* tax) {
        const std::size_t next = last + 1 < facts.size() ? last + 1 : 0;
        if (next < facts.size() && facts[next].tax.GetInterfacePtr() == tax) {
            last = next;
            return facts[next];
        }
        for (std::size_t i = 0; i < facts.size(); ++i)
            if (facts[i].tax.GetInterfacePtr() == tax) {
                last = i;
                return facts[i];
            }
        // An employee has a handful of taxes: room for them is made at once.
        if (facts.empty()) facts.reserve(16);
        facts.push_back(Facts{TaxPtr(tax), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, nullptr});
        last = facts.size() - 1;
        return facts.back();
    }
    std::size_t last = 0;
};

// A keep for the call that runs: a CalculateTaxes call opens its own (`fresh`), the taxable-wage
// run uses its caller's and opens one only when it runs on its own. The keep it opened ends with
// it and the one before it is back. While it is open the employee taxes' answers of their system
// codes are found current once (CETax::CodeTablesStand): the call writes no system tax code.
class CEPaycheck::TaxKeepScope {
public:
    TaxKeepScope(CEPaycheck& paycheck, bool fresh) : paycheck_(paycheck), before_(paycheck.m_keptTaxTables) {
        opened_ = fresh || !before_;
        if (opened_) paycheck_.m_keptTaxTables = &own_;
    }
    ~TaxKeepScope() {
        if (opened_) paycheck_.m_keptTaxTables = before_;
    }
    TaxKeepScope(const TaxKeepScope&) = delete;
    TaxKeepScope& operator=(const TaxKeepScope&) = delete;

private:
    CEPaycheck& paycheck_;
    KeptTaxTables* before_;
    bool opened_ = false;
    KeptTaxTables own_;
    CETax::CodeTablesStand stand_;
};
