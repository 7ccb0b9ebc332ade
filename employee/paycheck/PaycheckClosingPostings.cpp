#include "employee/paycheck/PaycheckClosingPostings.h"

#include "outside/voskole/numbers.h"
#include "platform/com/oleauto.h"

namespace vosk::paycheck {

namespace {

bool IsNumber(const VARIANT& v) {
    switch (v.vt) {
    case VT_R8:
    case VT_R4:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_CY:
    case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

// A number, or no value at all (0).
bool AsNumber(const VARIANT& v, double* out) {
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
        *out = 0;
        return true;
    }
    if (!IsNumber(v)) return false;
    _variant_t copy;
    if (FAILED(VariantChangeType(&copy, const_cast<VARIANT*>(&v), 0, VT_R8))) return false;
    *out = copy.dblVal;
    return true;
}

// The field's value; false when the record does not answer it.
bool Read(IKVTEntity* record, const char* field, _variant_t* value) {
    VARIANT raw;
    VariantInit(&raw);
    if (FAILED(record->get_FieldV(_bstr_t(field), &raw))) {
        VariantClear(&raw);
        return false;
    }
    *value = _variant_t(raw, false);
    return true;
}

}  // namespace

ClosingPostings::Watch ClosingPostings::Before(IKVTEntity* record, std::initializer_list<const char*> fields) {
    Watch watch;
    watch.record = record;
    for (const char* field : fields) {
        _variant_t value;
        if (Read(record, field, &value)) watch.before.emplace_back(field, value);
    }
    return watch;
}

void ClosingPostings::After(const Watch& watch) {
    for (const auto& [field, before] : watch.before) {
        _variant_t after;
        if (Read(watch.record, field, &after) && !(after == before)) Note(watch.record, field, before, after);
    }
}

void ClosingPostings::Note(IKVTEntity* record, const char* field, const _variant_t& before, const _variant_t& after) {
    changes_.push_back({record, field, before, after});
}

void ClosingPostings::Note(IKVTEntity* record, const char* field, double before, double after) {
    Change& change = changes_.emplace_back();
    change.record = record;
    change.field = field;
    change.reals = true;
    change.beforeReal = before;
    change.afterReal = after;
}

void ClosingPostings::TakeBack() {
    std::vector<Change> changes;
    changes.swap(changes_);
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->reals) {
            it->before = _variant_t(it->beforeReal);
            it->after = _variant_t(it->afterReal);
        }
        try {
            _variant_t now;
            if (!Read(it->record, it->field, &now)) continue;
            if (now == it->after) {
                it->record->put_FieldV(_bstr_t(it->field), it->before);
                continue;
            }
            double current = 0, before = 0, after = 0;
            if (!IsNumber(now) || !IsNumber(it->after) || !AsNumber(now, &current) || !AsNumber(it->before, &before) ||
                !AsNumber(it->after, &after))
                continue;
            const double back = vosk::voskole::AsWrittenReal(current - (after - before));
            it->record->put_FieldV(_bstr_t(it->field), _variant_t(back));
        } catch (const _com_error&) {
            // A record that cannot be read keeps what it holds.
        }
    }
}

}  // namespace vosk::paycheck
