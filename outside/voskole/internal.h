// What the framework's own files share: field values, kinds, connections and text conversions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "outside/kvtmisc/database.h"
#include "platform/com/types.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/sync.h"
#include "platform/sql/sql.h"

class CKVTEntityBase;
struct IKVTCollection;
struct IKVTEntity;

namespace vosk::voskole {

// Whether `name` lies in a read-only segment of the program or of a loaded library: a name written
// as a literal in the code. Such a text never changes while its library stays loaded, and the
// library is kept loaded from then on (RTLD_NODELETE), so a class remembers a lookup through it by
// its address alone, as it does a kept text's (CKVTFieldNames::Keep). For the remembering of a
// lookup, not for each lookup: it takes a lock.
bool IsFixedText(const char* name);

// How a field's value is held, from its column's SQL type (asked on every field access).
enum class Kind { Text, Integer, Double, Date };
inline Kind KindOf(short sqlType) {
    switch (sqlType) {
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_BIT:
            return Kind::Integer;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
            return Kind::Double;
        case SQL_TYPE_TIMESTAMP:
        case 11:  // SQL_TIMESTAMP, as older declarations spell it
        case 9:   // SQL_DATE
            return Kind::Date;
        default:
            return Kind::Text;
    }
}

// A record's per-field words and its edits in one allocation: the words (one per field) first,
// then room for the edits. A record's first edit or mark makes the block with room for the edits
// it is likely to take, so its words and its edits cost one allocation between them, and a copy
// of the record (a clone, a zero to-date record made after its pattern) copies them in one too.
// Emptied, the block stays for the record's next edits, as a cleared list keeps its room.
class EditSpace {
public:
    using Edit = std::pair<std::size_t, sql::Value>;

    EditSpace() = default;
    EditSpace(const EditSpace& other) { CopyFrom(other); }
    EditSpace(EditSpace&& other) noexcept { Take(other); }
    EditSpace& operator=(const EditSpace& other) {
        if (this != &other) {
            EditSpace copy(other);
            Release();
            Take(copy);
        }
        return *this;
    }
    EditSpace& operator=(EditSpace&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    ~EditSpace() { Release(); }

    // The words: none until the record's first edit or mark.
    std::size_t words() const { return wordCount_; }
    std::uint32_t& word(std::size_t i) { return words_[i]; }
    std::uint32_t word(std::size_t i) const { return words_[i]; }
    // The words and the edits where they lie, for a walk over them: a word written through the
    // accessors could be this object's own counts as far as the compiler knows, so a loop that
    // writes words reads them through these, held in locals.
    std::uint32_t* wordData() { return words_; }
    const std::uint32_t* wordData() const { return words_; }
    Edit* editData() { return edits_; }
    // At least n words, the new ones 0; a block made here takes room for `editRoom` edits too.
    void GrowWords(std::size_t n, std::size_t editRoom) {
        if (n <= wordCount_) return;
        if (n > wordRoom_) Rebuild(n, editRoom > editRoom_ ? editRoom : editRoom_);
        std::fill(words_ + wordCount_, words_ + n, 0u);
        wordCount_ = static_cast<std::uint32_t>(n);
    }
    void ClearWords() { wordCount_ = 0; }

    std::size_t edits() const { return editCount_; }
    Edit& edit(std::size_t k) { return edits_[k]; }
    const Edit& edit(std::size_t k) const { return edits_[k]; }
    // A new last edit (field 0, NULL); room for `room` edits when there is none left at all.
    Edit& AddEdit(std::size_t room) {
        if (editCount_ == editRoom_) Rebuild(wordRoom_, editRoom_ ? editRoom_ * 2 : (room ? room : 1));
        Edit* e = ::new (static_cast<void*>(edits_ + editCount_)) Edit();
        ++editCount_;
        return *e;
    }
    void ClearEdits() {
        for (std::uint32_t k = 0; k < editCount_; ++k) edits_[k].~Edit();
        editCount_ = 0;
    }

private:
    // The edits start past the words, rounded up to the edits' alignment.
    static std::size_t EditsAt(std::size_t wordRoom) {
        const std::size_t bytes = wordRoom * sizeof(std::uint32_t);
        return (bytes + alignof(Edit) - 1) / alignof(Edit) * alignof(Edit);
    }
    // A block with room for `wordRoom` words and `editRoom` edits, holding this one's words and
    // edits (moved); the old block is given back.
    void Rebuild(std::size_t wordRoom, std::size_t editRoom) {
        static_assert(alignof(Edit) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a block's edits are aligned");
        if (wordRoom > 0xFFFFFFFFu || editRoom > 0xFFFFFFFFu) throw std::bad_alloc();
        void* block = ::operator new(EditsAt(wordRoom) + editRoom * sizeof(Edit));
        auto* words = static_cast<std::uint32_t*>(block);
        auto* edits = reinterpret_cast<Edit*>(static_cast<unsigned char*>(block) + EditsAt(wordRoom));
        std::copy(words_, words_ + wordCount_, words);
        for (std::uint32_t k = 0; k < editCount_; ++k) {
            ::new (static_cast<void*>(edits + k)) Edit(std::move(edits_[k]));
            edits_[k].~Edit();
        }
        ::operator delete(words_);
        words_ = words;
        edits_ = edits;
        wordRoom_ = static_cast<std::uint32_t>(wordRoom);
        editRoom_ = static_cast<std::uint32_t>(editRoom);
    }
    void CopyFrom(const EditSpace& other) {
        if (other.wordCount_ == 0 && other.editCount_ == 0) return;
        // The copy has the room the original has: a record copied before its edits (a pattern's
        // copy) takes them without a second allocation.
        Rebuild(other.wordCount_, other.editRoom_);
        std::copy(other.words_, other.words_ + other.wordCount_, words_);
        wordCount_ = other.wordCount_;
        try {
            for (; editCount_ < other.editCount_; ++editCount_)
                ::new (static_cast<void*>(edits_ + editCount_)) Edit(other.edits_[editCount_]);
        } catch (...) {
            Release();
            throw;
        }
    }
    void Take(EditSpace& other) {
        words_ = other.words_;
        edits_ = other.edits_;
        wordCount_ = other.wordCount_;
        wordRoom_ = other.wordRoom_;
        editCount_ = other.editCount_;
        editRoom_ = other.editRoom_;
        other.words_ = nullptr;
        other.edits_ = nullptr;
        other.wordCount_ = other.wordRoom_ = other.editCount_ = other.editRoom_ = 0;
    }
    void Release() {
        ClearEdits();
        ::operator delete(words_);
        words_ = nullptr;
        edits_ = nullptr;
        wordCount_ = wordRoom_ = editRoom_ = 0;
    }
    std::uint32_t* words_ = nullptr;  // the block's start; null when there is none
    Edit* edits_ = nullptr;
    std::uint32_t wordCount_ = 0, wordRoom_ = 0, editCount_ = 0, editRoom_ = 0;
};

// The values of a record's fields: as loaded (or last saved), and the values put since, kept
// apart so that a loaded row is stored once (the query's own row, taken over whole) and a change
// costs only its own value. No loaded row at all means every field is NULL.
//
// A record may carry dozens of edits (a new record has one per field set), and every read of a
// field asks for the value in hand: each field's edit is found through a per-field position, so a
// read, a put or a save's walk over the fields never searches the edits. The same per-field word
// holds the field's changed mark, so a record that takes edits makes one table for both.
//
// A copy of the values (a record's clone) shares the loaded row with its original: the row is
// copied only when one of them changes its loaded values (a save keeping its edits, a row filled
// field by field), so the copies that kept lists hand out cost no copy of every value.
//
// A record made new again (Forget: a paycheck line moved to another table, a clone with a new
// identity) keeps its row where it is, marked as values to write rather than as stored: reads
// answer from it as before, the stored side answers NULL, and nothing is copied or moved.
//
// A record taken as stored without a save of its own (a row saved in a batch, put_IsDirty(0))
// keeps its edits where they are, as its stored values (KeepInPlace), until its next change of a
// value moves them into the row.
class FieldValues {
public:
    // n fields, all NULL and clean.
    void Reset(std::size_t n) {
        n_ = n;
        loaded_.reset();
        unsaved_ = false;
        editsKept_ = false;
        space_.ClearEdits();
        space_.ClearWords();
    }
    void Clear() { Reset(0); }
    std::size_t size() const { return n_; }

    const sql::Value& Loaded(std::size_t i) const {
        if (editsKept_) return Get(i);
        return loaded_ && !unsaved_ ? (*loaded_)[i] : kNull;
    }
    const sql::Value& Get(std::size_t i) const {
        if (i < space_.words()) {
            const std::uint32_t k = space_.word(i) & kEditOf;
            if (k) return space_.edit(k - 1).second;
        }
        return loaded_ ? (*loaded_)[i] : kNull;
    }
    // Takes the value over (moved once, into its edit: a put is among the framework's busiest steps).
    void Put(std::size_t i, sql::Value&& v) {
        if (editsKept_) Settle();
        Track(i);
        const std::uint32_t k = space_.word(i) & kEditOf;
        if (k) {
            space_.edit(k - 1).second = std::move(v);
            return;
        }
        NewEdit(i) = std::move(v);
    }
    // A put of a field's value, as Get, Put and SetDirty would make it, with one look at the
    // field's state: nothing when the value in hand equals `v` (false); else the value in hand
    // becomes `v`'s (a number or NULL set in place, a text moved out of `v`) and the field is
    // marked changed when `always` or when it differs from the loaded value.
    bool Store(std::size_t i, sql::Value& v, bool always) {
        if (editsKept_) Settle();
        const std::uint32_t k = i < space_.words() ? space_.word(i) & kEditOf : 0;
        sql::Value* held;
        // Whether the value put differs from the loaded one; the compare is made only where its
        // answer is not known already.
        bool changed;
        if (k) {
            held = &space_.edit(k - 1).second;
            if (*held == v) return false;
            changed = always || !(v == Loaded(i));
        } else {
            // No edit yet: the value in hand is the row's, and a value equal to it is no change.
            // Unless the record was made new since (Forget), that row is also the loaded one, so
            // the value differs from the loaded value as well; a record made new has NULL for its
            // loaded values.
            if ((loaded_ ? (*loaded_)[i] : kNull) == v) return false;
            changed = always || !unsaved_ || !v.IsNull();
            Track(i);
            held = &NewEdit(i);
        }
        // A number is set where it goes: moving a value moves its (empty) text as well, which
        // costs more than the number.
        switch (v.kind()) {
            case sql::Value::Kind::Null:
                held->SetNull();
                break;
            case sql::Value::Kind::Integer:
                held->SetInteger(v.AsInteger());
                break;
            case sql::Value::Kind::Double:
                held->SetDouble(v.AsDouble());
                break;
            default:
                *held = std::move(v);
                break;
        }
        if (changed)
            space_.word(i) |= kDirty;
        else
            space_.word(i) &= ~kDirty;
        return true;
    }
    // Changed since loaded (or, on a new record, set at all).
    bool Dirty(std::size_t i) const { return i < space_.words() && (space_.word(i) & kDirty) != 0; }
    void SetDirty(std::size_t i, bool dirty) {
        if (!dirty) {
            if (i < space_.words()) space_.word(i) &= ~kDirty;
            return;
        }
        Track(i);
        space_.word(i) |= kDirty;
    }
    void SetAllDirty() {
        if (space_.words() == 0) space_.GrowWords(n_, EditRoom());
        std::uint32_t* w = space_.wordData();
        const std::size_t m = space_.words();
        for (std::size_t i = 0; i < m; ++i) w[i] |= kDirty;
    }
    bool AnyDirty() const {
        const std::uint32_t* w = space_.wordData();
        const std::size_t m = space_.words();
        for (std::size_t i = 0; i < m; ++i)
            if (w[i] & kDirty) return true;
        return false;
    }

    // A loaded row with one value per field, in field order.
    void TakeRow(std::vector<sql::Value>&& row) {
        if (row.empty())
            loaded_.reset();
        else
            loaded_ = std::make_shared<std::vector<sql::Value>>(std::move(row));
        unsaved_ = false;
        editsKept_ = false;
        space_.ClearEdits();
        space_.ClearWords();
    }
    void SetLoaded(std::size_t i, sql::Value v) {
        if (editsKept_) Settle();
        if (unsaved_) StoreUnsaved();
        OwnRow()[i] = std::move(v);
    }
    // The values in hand count as saved, moved into the loaded row (one row, which copies of the
    // values then share).
    void Keep() {
        if (space_.edits() != 0) {
            std::vector<sql::Value>& row = OwnRow();
            for (std::size_t k = 0; k < space_.edits(); ++k) {
                EditSpace::Edit& e = space_.edit(k);
                row[e.first] = std::move(e.second);
            }
            space_.ClearEdits();
        }
        unsaved_ = false;
        editsKept_ = false;
        space_.ClearWords();
    }
    // The values in hand count as saved, left where they are: the edits hold their fields' stored
    // values from now on (Loaded answers as Get does) and no field is marked changed. A record
    // saved in a batch is seldom changed again before it goes, so the move into the row is put off
    // to its next change of a value (Settle), which then costs what Keep would have.
    void KeepInPlace() {
        unsaved_ = false;
        if (space_.edits() == 0) {
            space_.ClearWords();
            return;
        }
        editsKept_ = true;
        std::uint32_t* w = space_.wordData();
        const std::size_t m = space_.words();
        for (std::size_t i = 0; i < m; ++i) w[i] &= kEditOf;
    }
    // Back to the loaded values (none, when the record was made new since).
    void Revert() {
        if (editsKept_) {
            // The edits are the stored values: only the marks go.
            std::uint32_t* w = space_.wordData();
            const std::size_t m = space_.words();
            for (std::size_t i = 0; i < m; ++i) w[i] &= kEditOf;
            return;
        }
        if (unsaved_) loaded_.reset();
        unsaved_ = false;
        space_.ClearEdits();
        space_.ClearWords();
    }
    // Nothing counts as saved any more: every value in hand is to be written, and is marked
    // changed exactly when it is not NULL. The row stays where it is (shared or not), now as
    // values to write.
    void Forget() {
        // Kept edits become values to write as they are, with the row (handled below as edits of
        // a record made new).
        editsKept_ = false;
        const std::size_t n = n_;
        if (!loaded_) {
            // Without a row only an edit holds a value: a record with no per-field words has
            // neither edits nor marks (every field NULL and clean, as it stays), and otherwise
            // each word's mark follows its edit alone.
            const std::size_t m = space_.words() < n ? space_.words() : n;
            std::uint32_t* w = space_.wordData();
            const EditSpace::Edit* edits = space_.editData();
            for (std::size_t i = 0; i < m; ++i) {
                const std::uint32_t k = w[i] & kEditOf;
                if (k && !edits[k - 1].second.IsNull())
                    w[i] |= kDirty;
                else
                    w[i] &= ~kDirty;
            }
            return;
        }
        unsaved_ = true;
        if (space_.words() < n) space_.GrowWords(n, EditRoom());
        const sql::Value* row = loaded_->data();
        std::uint32_t* w = space_.wordData();
        const EditSpace::Edit* edits = space_.editData();
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t k = w[i] & kEditOf;
            if ((k ? edits[k - 1].second : row[i]).IsNull())
                w[i] &= ~kDirty;
            else
                w[i] |= kDirty;
        }
    }

private:
    // Per field: the place in edits_ plus one (0 for none) and the changed mark.
    static constexpr std::uint32_t kDirty = 0x80000000u;
    static constexpr std::uint32_t kEditOf = 0x7FFFFFFFu;
    // The loaded row, this record's alone, for a change of its values: made (every field NULL)
    // when there is none, copied when another copy shares it.
    std::vector<sql::Value>& OwnRow() {
        // Default-made NULLs cost less than copies of one (an empty text copied per field).
        if (!loaded_)
            loaded_ = std::make_shared<std::vector<sql::Value>>(n_);
        else if (loaded_.use_count() != 1)
            loaded_ = std::make_shared<std::vector<sql::Value>>(*loaded_);
        return *loaded_;
    }
    // Kept edits (KeepInPlace) moved into the loaded row as Keep moves them, the fields' changed
    // marks left as they are.
    void Settle() {
        std::vector<sql::Value>& row = OwnRow();
        for (std::size_t k = 0; k < space_.edits(); ++k) {
            EditSpace::Edit& e = space_.edit(k);
            row[e.first] = std::move(e.second);
        }
        space_.ClearEdits();
        std::uint32_t* w = space_.wordData();
        const std::size_t m = space_.words();
        for (std::size_t i = 0; i < m; ++i) w[i] &= kDirty;
        editsKept_ = false;
    }
    // The values to write of a record made new become edits of a record without a row, so the
    // row can take stored values field by field.
    void StoreUnsaved() {
        for (std::size_t i = 0; i < n_; ++i) {
            const std::uint32_t k = i < space_.words() ? space_.word(i) & kEditOf : 0;
            if (k == 0 && !(*loaded_)[i].IsNull()) {
                Track(i);
                NewEdit(i) = (*loaded_)[i];
            }
        }
        loaded_.reset();
        unsaved_ = false;
    }
    // The per-field words exist for field i (made on the record's first edit or mark).
    void Track(std::size_t i) {
        if (i >= space_.words()) Grow(i);
    }
    void Grow(std::size_t i) {
        space_.GrowWords(i < n_ ? n_ : i + 1, EditRoom());
    }
    // A field has one edit at most, so a record's first edit makes room for as many as it has
    // fields, up to a bound: a record edited field by field (a new record) then never regrows its
    // list, and the bound keeps a wide record's list from taking room for edits it is unlikely to
    // get.
    std::size_t EditRoom() const { return n_ < kEditRoom ? (n_ ? n_ : 1) : kEditRoom; }
    // A new edit of field i (tracked, without one yet), its value NULL, in place.
    sql::Value& NewEdit(std::size_t i) {
        EditSpace::Edit& e = space_.AddEdit(EditRoom());
        e.first = i;
        space_.word(i) |= static_cast<std::uint32_t>(space_.edits());
        return e.second;
    }
    static constexpr std::size_t kEditRoom = 16;
    inline static const sql::Value kNull{};
    std::size_t n_ = 0;
    // Null when the record holds no loaded row; shared by copies until one of them changes it.
    std::shared_ptr<std::vector<sql::Value>> loaded_;
    // The row holds values to write, not stored ones (Forget): Loaded answers NULL.
    bool unsaved_ = false;
    // The edits hold stored values (KeepInPlace): Loaded answers as Get does. Never with unsaved_.
    bool editsKept_ = false;
    // The per-field words and the edits; no words while the record has neither edits nor
    // changed marks.
    EditSpace space_;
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
// The reads a VARIANT would give, taken from the stored value directly where that is the same
// answer (the typed reads of a field): false leaves the value to the read through a VARIANT.
// A number field holding a number reads as that number, an integer field's integer as itself
// while it fits 32 bits.
inline bool DirectDouble(Kind kind, const sql::Value& value, double* out) {
    if (kind == Kind::Double &&
        (value.kind() == sql::Value::Kind::Double || value.kind() == sql::Value::Kind::Integer)) {
        *out = value.AsDouble();
        return true;
    }
    if (kind == Kind::Integer && value.kind() == sql::Value::Kind::Integer) {
        const std::int64_t n = value.AsInteger();
        if (n < INT32_MIN || n > INT32_MAX) return false;
        *out = static_cast<double>(static_cast<std::int32_t>(n));
        return true;
    }
    return false;
}
// A date field's value (not NULL) as its OLE date.
bool DirectDate(Kind kind, const sql::Value& value, double* out);
// The value written as a T-SQL literal.
std::string Literal(const sql::Value& v);
// The value as text: NULL empty, dates "yyyy-mm-dd hh:mm:ss.fff", numbers shortest exact.
std::string Text(const sql::Value& v);

// A critical section held for a scope, as a CSingleLock taken at once holds it, with the calls
// made straight to the section: for locks taken on every call of a member that is called very
// often (a record's field reads and writes, a list's items by position). Inline by force like the
// section's own taking and giving back: else the compiler keeps the destructor, grown by them, out
// of line, and the call it saved is made one level up.
class SectionLock {
public:
    VOSK_SYNC_INLINE explicit SectionLock(CCriticalSection& section)
        : section_(section), locked_(section.Lock(INFINITE)) {}
    VOSK_SYNC_INLINE ~SectionLock() {
        if (locked_) section_.Unlock();
    }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    CCriticalSection& section_;
    BOOL locked_;
};

// For the framework's own making of a new record: the record, not yet set up, waits for its set-up
// when its parent joins next on this thread (put_ParentNoAddRef) until its start as a new record
// (InitEmpty), which the maker runs at once and which sets it up with the parent's fields, so the
// parent's fields are read once, not once for the set-up and again for the start.
void SetUpAtStart(const CKVTEntityBase* record);

// Sets a collection up as a load of a class's records leaves it before its rows go in: owned by
// `owner`, in `mode`, of the class `classId` (an empty or null class text leaves the class as it
// is). The first failure is answered; a load that finds no rows leaves exactly this.
HRESULT SetUpAsLoad(IKVTCollection* collection, IKVTEntity* owner, LONG mode, BSTR classId);

// Counts one collection fill (tablewrites.h reads the count).
void NoteCollectionFill();

// "0", null and empty all mean "not given" in the entity interfaces' optional texts.
bool Given(const char* text);
bool Given(BSTR text);

}  // namespace vosk::voskole
