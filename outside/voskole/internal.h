// What the framework's own files share: field values, kinds, connections and text conversions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "platform/sql/sql.h"

namespace vosk::voskole {

// How a field's value is held, from its column's SQL type.
enum class Kind { Text, Integer, Double, Date };
Kind KindOf(short sqlType);

// The values of a record's fields: as loaded (or last saved), and the values put since, kept
// apart so that a loaded row is stored once (the query's own row, taken over whole) and a change
// costs only its own value. No loaded row at all means every field is NULL.
//
// A record may carry dozens of edits (a new record has one per field set), and every read of a
// field asks for the value in hand: each field's edit is found through a per-field position, so a
// read, a put or a save's walk over the fields never searches the edits.
class FieldValues {
public:
    // n fields, all NULL and clean.
    void Reset(std::size_t n) {
        n_ = n;
        loaded_.clear();
        ClearEdits();
        dirty_.clear();
    }
    void Clear() { Reset(0); }
    std::size_t size() const { return n_; }

    const sql::Value& Loaded(std::size_t i) const { return loaded_.empty() ? kNull : loaded_[i]; }
    const sql::Value& Get(std::size_t i) const {
        if (i < editAt_.size()) {
            const int k = editAt_[i];
            if (k >= 0) return edits_[static_cast<std::size_t>(k)].second;
        }
        return Loaded(i);
    }
    void Put(std::size_t i, sql::Value v) {
        if (editAt_.empty()) editAt_.assign(n_, -1);
        if (i >= editAt_.size()) editAt_.resize(i + 1, -1);
        const int k = editAt_[i];
        if (k >= 0) {
            edits_[static_cast<std::size_t>(k)].second = std::move(v);
            return;
        }
        // A record's edits are few: room for several at once spares regrowing one at a time.
        if (edits_.capacity() == 0) edits_.reserve(8);
        editAt_[i] = static_cast<int>(edits_.size());
        edits_.emplace_back(i, std::move(v));
    }
    // Changed since loaded (or, on a new record, set at all).
    bool Dirty(std::size_t i) const { return !dirty_.empty() && dirty_[i]; }
    void SetDirty(std::size_t i, bool dirty) {
        if (dirty_.empty()) {
            if (!dirty) return;
            dirty_.assign(n_, false);
        }
        dirty_[i] = dirty;
    }
    void SetAllDirty() { dirty_.assign(n_, true); }
    bool AnyDirty() const {
        for (bool d : dirty_)
            if (d) return true;
        return false;
    }

    // A loaded row with one value per field, in field order.
    void TakeRow(std::vector<sql::Value>&& row) {
        loaded_ = std::move(row);
        ClearEdits();
        dirty_.clear();
    }
    void SetLoaded(std::size_t i, sql::Value v) {
        if (loaded_.empty()) loaded_.resize(n_);
        loaded_[i] = std::move(v);
    }
    // The values in hand count as saved.
    void Keep() {
        if (!edits_.empty()) {
            // Default-made NULLs cost less than copies of one (an empty text copied per field).
            if (loaded_.empty()) loaded_.resize(n_);
            for (auto& e : edits_) loaded_[e.first] = std::move(e.second);
            ClearEdits();
        }
        dirty_.clear();
    }
    // Back to the loaded values.
    void Revert() {
        ClearEdits();
        dirty_.clear();
    }
    // Nothing counts as saved any more: every value in hand is to be written. The values move
    // from where they are held (the loaded row is dropped), in field order.
    void Forget() {
        std::vector<std::pair<std::size_t, sql::Value>> current;
        for (std::size_t i = 0; i < n_; ++i) {
            sql::Value* v = nullptr;
            if (!editAt_.empty() && editAt_[i] >= 0)
                v = &edits_[static_cast<std::size_t>(editAt_[i])].second;
            else if (!loaded_.empty())
                v = &loaded_[i];
            if (v && !v->IsNull()) current.emplace_back(i, std::move(*v));
        }
        loaded_.clear();
        ClearEdits();
        edits_ = std::move(current);
        if (!edits_.empty()) {
            editAt_.assign(n_, -1);
            for (std::size_t k = 0; k < edits_.size(); ++k) editAt_[edits_[k].first] = static_cast<int>(k);
        }
        dirty_.assign(n_, false);
        for (const auto& e : edits_) dirty_[e.first] = true;
    }

private:
    // No edits; the storage is kept for the record's next ones.
    void ClearEdits() {
        edits_.clear();
        editAt_.clear();
    }
    inline static const sql::Value kNull{};
    std::size_t n_ = 0;
    std::vector<sql::Value> loaded_;
    std::vector<std::pair<std::size_t, sql::Value>> edits_;
    // Per field: its place in edits_, -1 for none. Empty while there are no edits.
    std::vector<int> editAt_;
    std::vector<bool> dirty_;
};

// How the columns of a result fill a class's fields, made once per class and column list.
struct ColumnMap {
    std::vector<int> fieldOf;  // per column: the field it fills, -1 for none
    std::vector<Kind> kinds;   // per column: the kind its field holds
    bool inOrder = false;      // column c fills field c, every field: a row is taken over whole
};

// Rows read for a class, how their columns fill its fields, and the row a record is filled from
// next (taken over by the record).
struct RowData {
    std::vector<std::vector<sql::Value>> rows;
    std::shared_ptr<const ColumnMap> map;
    std::size_t row = 0;
};

// The connection of the calling thread to a data source, opened on first use and kept for the
// thread's life, so loads and saves never pay for opening. Throws CDBException*.
CKVTDatabase& Database(const CString& dsn);
// Closes the calling thread's connections (tests that delete their database files).
void CloseThreadConnections();

std::string ToUtf8(const char* ansi);
CString FromUtf8(const std::string& utf8);

// The value of `v` as the column kind holds it. FALSE when the text does not read as that kind.
bool Coerce(Kind kind, const VARIANT& v, sql::Value* out);
// A BSTR of UTF-8 text (null when memory runs out).
BSTR BstrFromUtf8(std::string_view text);
// The value as a VARIANT (VT_NULL for NULL) into an empty *out.
void ToVariant(Kind kind, const sql::Value& v, VARIANT* out);
// The value written as a T-SQL literal.
std::string Literal(const sql::Value& v);
// The value as text: NULL empty, dates "yyyy-mm-dd hh:mm:ss.fff", numbers shortest exact.
std::string Text(const sql::Value& v);

// Counts one collection fill (tablewrites.h reads the count).
void NoteCollectionFill();

// "0", null and empty all mean "not given" in the entity interfaces' optional texts.
bool Given(const char* text);
bool Given(BSTR text);

}  // namespace vosk::voskole
