// A record's field values: what a put leaves in hand, which fields it marks changed, and what a
// record made new again (Forget) reads and marks, over loaded rows, edits and both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/voskole/internal.h"

namespace voskole_test {
namespace {

using vosk::sql::Value;
using vosk::voskole::FieldValues;

// Three fields loaded as (7, "ab", NULL).
FieldValues LoadedRecord() {
    FieldValues f;
    f.Reset(3);
    f.TakeRow({Value::Integer(7), Value::Text("ab"), Value::Null()});
    return f;
}

TEST(FieldValuesTest, StoreMarksAFieldChangedExactlyWhenItDiffersFromTheLoadedValue) {
    struct Case {
        const char* what;
        std::vector<Value> puts;  // put into field 0 in turn, without `always`
        bool lastTaken;           // the last put changed the value in hand
        bool dirty;
    };
    const Case cases[] = {
        {"the loaded value again", {Value::Integer(7)}, false, false},
        {"another value", {Value::Integer(8)}, true, true},
        {"another value, then the loaded one", {Value::Integer(8), Value::Integer(7)}, true, false},
        {"another value twice", {Value::Integer(8), Value::Integer(8)}, false, true},
        {"NULL over a value", {Value::Null()}, true, true},
        {"a text over a number", {Value::Text("7")}, true, true},
        {"a number, a text, the loaded number", {Value::Double(7), Value::Text("x"), Value::Integer(7)}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldValues f = LoadedRecord();
        bool taken = false;
        for (const Value& put : c.puts) {
            Value v = put;
            taken = f.Store(0, v, false);
        }
        EXPECT_EQ(taken, c.lastTaken);
        EXPECT_EQ(f.Get(0), c.puts.back());
        EXPECT_EQ(f.Loaded(0), Value::Integer(7));
        EXPECT_EQ(f.Dirty(0), c.dirty);
        EXPECT_FALSE(f.Dirty(1));
        EXPECT_FALSE(f.Dirty(2));
        f.Revert();
        EXPECT_EQ(f.Get(0), Value::Integer(7));
        EXPECT_FALSE(f.AnyDirty());
    }
}

TEST(FieldValuesTest, StoreAlwaysMarksAndTakesTexts) {
    FieldValues f = LoadedRecord();
    Value same = Value::Text("ab");
    EXPECT_FALSE(f.Store(1, same, true));  // nothing to put: the mark stays as it was
    EXPECT_FALSE(f.Dirty(1));
    Value other = Value::Text("a longer text than fits in place");
    EXPECT_TRUE(f.Store(1, other, true));
    EXPECT_EQ(f.Get(1), Value::Text("a longer text than fits in place"));
    EXPECT_TRUE(f.Dirty(1));
    Value back = Value::Text("ab");
    EXPECT_TRUE(f.Store(1, back, true));  // the loaded value, marked all the same
    EXPECT_TRUE(f.Dirty(1));
    f.Keep();
    EXPECT_EQ(f.Loaded(1), Value::Text("ab"));
    EXPECT_FALSE(f.AnyDirty());
}

TEST(FieldValuesTest, ForgetWithoutARowMarksTheFieldsHoldingAValue) {
    FieldValues f;
    f.Reset(4);
    f.Forget();  // nothing held: nothing marked
    EXPECT_FALSE(f.AnyDirty());

    f.Put(0, Value::Integer(1));
    f.Put(2, Value::Null());
    f.SetDirty(2, true);
    f.SetDirty(3, true);  // a mark on a field holding nothing
    f.Forget();
    EXPECT_TRUE(f.Dirty(0));
    EXPECT_FALSE(f.Dirty(1));
    EXPECT_FALSE(f.Dirty(2));
    EXPECT_FALSE(f.Dirty(3));
    EXPECT_EQ(f.Get(0), Value::Integer(1));
    EXPECT_EQ(f.Loaded(0), Value::Null());

    // A put after it counts against NULL loaded values.
    Value v = Value::Null();
    EXPECT_TRUE(f.Store(0, v, false));
    EXPECT_FALSE(f.Dirty(0));
    Value w = Value::Text("x");
    EXPECT_TRUE(f.Store(1, w, false));
    EXPECT_TRUE(f.Dirty(1));
}

TEST(FieldValuesTest, ForgetOverARowMarksTheValuesInHandAndLoadsNothing) {
    FieldValues f = LoadedRecord();
    Value edit = Value::Null();
    EXPECT_TRUE(f.Store(0, edit, false));  // an edit to NULL over a loaded value
    f.SetDirty(2, true);
    f.Forget();
    EXPECT_FALSE(f.Dirty(0));
    EXPECT_TRUE(f.Dirty(1));
    EXPECT_FALSE(f.Dirty(2));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.Loaded(i), Value::Null());
    EXPECT_EQ(f.Get(0), Value::Null());
    EXPECT_EQ(f.Get(1), Value::Text("ab"));

    // The row's values are still the values in hand: putting one again changes nothing, putting
    // NULL over one is a change to a value that is not marked (the loaded value is NULL).
    Value same = Value::Text("ab");
    EXPECT_FALSE(f.Store(1, same, false));
    EXPECT_TRUE(f.Dirty(1));
    FieldValues g = f;
    Value none = Value::Null();
    EXPECT_TRUE(g.Store(1, none, false));
    EXPECT_EQ(g.Get(1), Value::Null());
    EXPECT_FALSE(g.Dirty(1));
    EXPECT_EQ(f.Get(1), Value::Text("ab"));  // the copy's put is its own

    // Back to the loaded values: none, since the record was made new.
    f.Revert();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.Get(i), Value::Null());
    EXPECT_FALSE(f.AnyDirty());
}

TEST(FieldValuesTest, ARecordEditedInEveryFieldKeepsEachValue) {
    // More fields than a record's first edit makes room for: the list grows past it.
    const std::size_t n = 40;
    FieldValues f;
    f.Reset(n);
    for (std::size_t i = 0; i < n; ++i) {
        Value v = i % 2 ? Value::Integer(static_cast<std::int64_t>(i)) : Value::Text("t" + std::to_string(i));
        EXPECT_TRUE(f.Store(i, v, true));
    }
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.Get(i), i % 2 ? Value::Integer(static_cast<std::int64_t>(i)) : Value::Text("t" + std::to_string(i)));
        EXPECT_TRUE(f.Dirty(i));
    }
    f.Keep();
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(f.Loaded(i), i % 2 ? Value::Integer(static_cast<std::int64_t>(i)) : Value::Text("t" + std::to_string(i)));
    EXPECT_FALSE(f.AnyDirty());
}

// A copy (a clone's values) made midway through a record's edits holds the same values and marks,
// then goes its own way: both take further edits past the room the first edit made, a copy
// assigned over another replaces what that one held, and neither sees the other's puts.
TEST(FieldValuesTest, ACopyOfAnEditedRecordGoesItsOwnWay) {
    const std::size_t n = 40;
    auto text = [](const char* side, std::size_t i) { return Value::Text(side + std::to_string(i)); };
    FieldValues f;
    f.Reset(n);
    for (std::size_t i = 0; i < 10; ++i) {
        Value v = text("f", i);
        f.Store(i, v, true);
    }
    FieldValues g = f;
    for (std::size_t i = 10; i < n; ++i) {
        Value v = text("f", i);
        f.Store(i, v, true);
        Value w = Value::Integer(static_cast<std::int64_t>(i));
        g.Store(i, w, false);
    }
    Value changed = text("g", 3);
    g.Store(3, changed, false);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.Get(i), text("f", i));
        EXPECT_EQ(g.Get(i), i == 3 ? text("g", 3) : i < 10 ? text("f", i) : Value::Integer(static_cast<std::int64_t>(i)));
        EXPECT_TRUE(f.Dirty(i));
        EXPECT_TRUE(g.Dirty(i));
    }
    FieldValues h;
    h.Reset(2);
    Value lone = Value::Text("lone");
    h.Store(1, lone, true);
    h = g;
    g.Revert();
    EXPECT_FALSE(g.AnyDirty());
    EXPECT_EQ(h.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g.Get(i), Value::Null());
        EXPECT_EQ(h.Get(i), i == 3 ? text("g", 3) : i < 10 ? text("f", i) : Value::Integer(static_cast<std::int64_t>(i)));
        EXPECT_TRUE(h.Dirty(i));
    }
}

// The values kept where they are (KeepInPlace, after a record's save in a batch) answer every later
// read, put, mark, revert, copy and making new exactly as the values moved into the row (Keep)
// do: each start is kept both ways, then the same steps are taken on both, every answer compared.
TEST(FieldValuesTest, ValuesKeptInPlaceAnswerAsValuesMovedIntoTheRow) {
    const std::size_t n = 4;
    using Step = void (*)(FieldValues&);
    struct Start {
        const char* what;
        Step make;
    };
    const Start starts[] = {
        {"a new record with edits",
         [](FieldValues& f) {
             f.Reset(n);
             f.Put(0, Value::Text("a key longer than a short text"));
             f.Put(2, Value::Integer(5));
             f.SetDirty(0, true);
             f.SetDirty(2, true);
         }},
        {"a loaded row with edits",
         [](FieldValues& f) {
             f.Reset(n);
             f.TakeRow({Value::Integer(7), Value::Text("ab"), Value::Null(), Value::Double(1.5)});
             Value v = Value::Text("cd");
             f.Store(1, v, false);
             Value w = Value::Integer(9);
             f.Store(2, w, false);
         }},
        {"a row made new, then edited",
         [](FieldValues& f) {
             f.Reset(n);
             f.TakeRow({Value::Integer(7), Value::Text("ab"), Value::Null(), Value::Double(1.5)});
             f.Forget();
             Value v = Value::Text("ef");
             f.Store(3, v, true);
         }},
        {"a record without edits", [](FieldValues& f) { f.Reset(n); }},
    };
    struct Steps {
        const char* what;
        std::vector<Step> steps;
    };
    const Steps runs[] = {
        {"nothing more", {}},
        {"the stored value put again", {[](FieldValues& f) { Value v = f.Get(1); f.Store(1, v, false); }}},
        {"a new value, then the stored one",
         {[](FieldValues& f) { Value v = Value::Text("new"); f.Store(1, v, false); },
          [](FieldValues& f) { Value v = f.Loaded(1); f.Store(1, v, false); }}},
        {"a put into a field without an edit", {[](FieldValues& f) { f.Put(3, Value::Integer(3)); }}},
        {"a mark, then a put", {[](FieldValues& f) { f.SetDirty(0, true); },
                                [](FieldValues& f) { Value v = Value::Null(); f.Store(2, v, false); }}},
        {"every field marked", {[](FieldValues& f) { f.SetAllDirty(); }}},
        {"a change reverted", {[](FieldValues& f) { Value v = Value::Text("x"); f.Store(0, v, false); },
                               [](FieldValues& f) { f.Revert(); }}},
        {"a mark reverted", {[](FieldValues& f) { f.SetDirty(2, true); }, [](FieldValues& f) { f.Revert(); }}},
        {"made new", {[](FieldValues& f) { f.Forget(); }}},
        {"made new, then a put", {[](FieldValues& f) { f.Forget(); },
                                  [](FieldValues& f) { Value v = Value::Null(); f.Store(0, v, false); }}},
        {"a stored value set", {[](FieldValues& f) { f.SetLoaded(3, Value::Text("loaded")); }}},
        {"kept again after a change", {[](FieldValues& f) { Value v = Value::Integer(1); f.Store(0, v, false); },
                                       [](FieldValues& f) { f.KeepInPlace(); }}},
        {"a copy changed", {[](FieldValues& f) {
                                FieldValues copy = f;
                                Value v = Value::Text("copy");
                                copy.Store(1, v, false);
                                f = copy;
                            }}},
    };
    auto same = [](const FieldValues& moved, const FieldValues& kept) {
        ASSERT_EQ(moved.size(), kept.size());
        EXPECT_EQ(moved.AnyDirty(), kept.AnyDirty());
        for (std::size_t i = 0; i < moved.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(moved.Get(i), kept.Get(i));
            EXPECT_EQ(moved.Loaded(i), kept.Loaded(i));
            EXPECT_EQ(moved.Dirty(i), kept.Dirty(i));
        }
    };
    for (const Start& start : starts) {
        for (const Steps& run : runs) {
            SCOPED_TRACE(std::string(start.what) + ", " + run.what);
            FieldValues moved, kept;
            start.make(moved);
            start.make(kept);
            moved.Keep();
            kept.KeepInPlace();
            same(moved, kept);
            for (std::size_t k = 0; k < run.steps.size(); ++k) {
                SCOPED_TRACE(k);
                run.steps[k](moved);
                run.steps[k](kept);
                same(moved, kept);
            }
        }
    }
}

}  // namespace
}  // namespace voskole_test
