#include "employee/paysetup/FieldWrites.h"

#include <string>
#include <vector>

#include "outside/voskole/entitybase.h"
#include "outside/voskole/internal.h"
#include "platform/com/codepage.h"
#include "platform/sql/sql.h"

namespace payrecords {

HRESULT StoreFields(CKVTEntityBase& record, const FieldWrite* fields, std::size_t count,
                    void (*beforeEach)(void* context), void* context) {
    using vosk::voskole::Kind;
    using vosk::sql::Value;
    // Every field is found and its kind checked before any is written. The rows written by the
    // dozen name a few dozen fields at most: their indexes are kept on the stack.
    constexpr std::size_t kOnStack = 32;
    int onStack[kOnStack];
    std::vector<int> onHeap;
    int* at = onStack;
    if (count > kOnStack) {
        onHeap.resize(count);
        at = onHeap.data();
    }
    const CKVTFieldInfoArray* classDefs = nullptr;
    for (std::size_t f = 0; f < count; ++f) {
        const int index = record.FieldIndex(fields[f].name);
        if (!classDefs) classDefs = &record.GetClassFieldInfo();
        const CKVTFieldInfoArray& defs = *classDefs;
        if (index < 0 || index >= defs.GetSize()) return S_FALSE;
        const Kind wanted = fields[f].as == FieldWrite::As::Text     ? Kind::Text
                            : fields[f].as == FieldWrite::As::Number ? Kind::Double
                                                                     : Kind::Date;
        if (vosk::voskole::KindOf(defs[index].m_nSQLType) != wanted) return S_FALSE;
        at[f] = index;
    }
    // The values a property's coercion gives for a text widened from 8 bits, a double and a date
    // (0 being none), made where the store takes them rather than moved there.
    auto valueOf = [](const FieldWrite& w) -> Value {
        switch (w.as) {
            case FieldWrite::As::Text:
                return Value::Text(vosk::AnsiToUtf8(w.text ? w.text : ""));
            case FieldWrite::As::Number:
                return Value::Double(w.value);
            case FieldWrite::As::Date:
                return w.value == 0 ? Value::Null() : Value::FromOleDate(w.value);
        }
        return Value::Null();
    };
    for (std::size_t f = 0; f < count; ++f) {
        if (beforeEach) beforeEach(context);
        const HRESULT hr = record.StoreFieldValue(at[f], valueOf(fields[f]));
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace payrecords
