// Several fields of one record written at once, each as its column's property writes it, without
// a BSTR or VARIANT for each: for the rows a paycheck's commit writes by the dozen.
#pragma once

#include <cstddef>

#include "platform/com/types.h"

class CKVTEntityBase;

namespace payrecords {

// One field to write: its name (best one CKVTEntityBase::KeptFieldName handed out, which is found
// without comparing texts) and its value in the form the column's property takes.
struct FieldWrite {
    enum class As { Text, Number, Date };
    const char* name;
    As as;
    const char* text;  // Text: this system's 8-bit text (null as empty)
    double value;      // Number; Date (0: no date)

    static FieldWrite Text(const char* name, const char* text) { return {name, As::Text, text, 0}; }
    static FieldWrite Number(const char* name, double value) { return {name, As::Number, nullptr, value}; }
    static FieldWrite Date(const char* name, double date) { return {name, As::Date, nullptr, date}; }
};

// Writes the fields in order, each as its property would: the same stored value, dirty mark and
// listeners; `beforeEach(context)`, when given, runs before each write, as the class's own field
// write would run it. S_FALSE, with nothing written, when the record lacks one of the fields or
// one's column keeps another kind of value than given: the caller then writes them through the
// properties, which convert as they do. A failed write answers its HRESULT.
HRESULT StoreFields(CKVTEntityBase& record, const FieldWrite* fields, std::size_t count,
                    void (*beforeEach)(void* context) = nullptr, void* context = nullptr);

}  // namespace payrecords
