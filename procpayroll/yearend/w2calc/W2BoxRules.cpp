#include "procpayroll/yearend/w2calc/W2BoxRules.h"

#include "procpayroll/yearend/YearEndRun.h"

using namespace vosk::procpayroll;

namespace vosk::yearend {

W2BoxRules::W2BoxRules(IDispatch* system, DATE yearEnd)
    : system_(system), yearEnd_(yearEnd), boxes_(Object(Use(system_), "W2Boxes")) {}

std::optional<W2BoxRules::Definition> W2BoxRules::Box(const CString& box) {
    auto known = definitions_.find(box);
    if (known != definitions_.end()) return known->second;
    std::optional<Definition> found;
    try {
        IDispatchPtr definition = Object(Use(boxes_), "ItemByKeyDate", {Var(box), When(yearEnd_)});
        if (definition && FieldText(definition, "boxCode") == box)
            found = Definition{Text(definition, "KeyName"), Long(definition, "Pension") != 0,
                               Long(definition, "Deferred") != 0};
    } catch (const _com_error&) {
        found.reset();  // no definition in force on the year end
    }
    definitions_[box] = found;
    return found;
}

std::optional<W2BoxRules::Type> W2BoxRules::TypeOf(const char* kind, const CString& type) {
    const int k = *kind == 'E' ? 0 : 1;
    if (!typesLoaded_[k]) {
        typesLoaded_[k] = true;
        try {
            // The types in force on the year end, as the box definitions are: a year calculated
            // again later keeps the boxes of its own year.
            types_[k] = Object(Use(system_), k == 0 ? "W2EarningTypes" : "W2DeductionTypes",
                               {When(yearEnd_), Var("ORDER by code")});
        } catch (const _com_error&) {
            types_[k] = nullptr;
        }
    }
    if (!types_[k] || type.IsEmpty()) return std::nullopt;
    try {
        IDispatchPtr item = Object(types_[k], "ItemByKey", {Var(type)});
        if (item && FieldText(item, "typeCode") == type)
            return Type{FieldText(item, "w2Box"), FieldLong(item, "pension") != 0, FieldLong(item, "deferred") != 0};
    } catch (const _com_error&) {
    }
    return std::nullopt;
}

W2BoxRules::Resolved W2BoxRules::Resolve(const char* kind, const CString& type, const CString& codeBox) {
    Resolved r{codeBox};
    CString key = type;
    if (*kind == 'D') key.MakeUpper();  // deduction types are kept in upper case
    if (std::optional<Type> t = TypeOf(kind, key)) {
        if (!t->w2Box.IsEmpty()) r.box = t->w2Box;
        r.pension = t->pension;
        r.deferred = t->deferred;
    }
    if (!r.box.IsEmpty()) {
        if (std::optional<Definition> d = Box(r.box)) {
            r.pension = r.pension || d->pension;
            r.deferred = r.deferred || d->deferred;
        }
    }
    return r;
}

}  // namespace vosk::yearend
