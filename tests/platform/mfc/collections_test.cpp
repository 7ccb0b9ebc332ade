/*
 * Exercises the array, list and map containers through small edit sequences, checking the contents
 * after each few steps. Arrays are addressed by index, while lists and maps hand out a POSITION
 * that the walking calls advance until it becomes null. Invalid indexes and positions are expected
 * to raise CInvalidArgException and leave the container unharmed, which the tests observe through
 * RaisesInvalidArg. Some cases pass a container or one of its own elements back to itself, where
 * growing the storage could invalidate the source.
 */
#include "platform/mfc/collections.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Runs f and answers whether it raised CInvalidArgException (which it then frees).
template <class F>
bool RaisesInvalidArg(F&& f) {
    try {
        f();
    } catch (CInvalidArgException* e) {
        // The exception is thrown as a pointer, so whoever catches it has to free it. Exceptions
        // of other types pass through and fail the test.
        e->Delete();
        return true;
    }
    return false;
}

TEST(CArray, GrowsInsertsAndRemoves) {
    CArray<int, int> a;
    EXPECT_EQ(a.Add(1), 0);
    EXPECT_EQ(a.Add(3), 1);
    a.InsertAt(1, 2);
    // Inserts the value 0 twice at the front: 1 2 3 becomes 0 0 1 2 3.
    a.InsertAt(0, 0, 2);
    EXPECT_EQ(a.GetSize(), 5);
    EXPECT_EQ(a.GetUpperBound(), 4);
    EXPECT_EQ(a[0] + a[1], 0);
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(a[3], 2);
    a.RemoveAt(0, 2);
    EXPECT_EQ(a.GetSize(), 3);
    a.SetAtGrow(5, 9);  // grows; the gap is zero
    EXPECT_EQ(a.GetSize(), 6);
    EXPECT_EQ(a[4], 0);
    EXPECT_EQ(a[5], 9);
    // The count and the elements must survive the growth of the same storage: 6 elements become
    // 12.
    a.Append(a);  // appending itself
    EXPECT_EQ(a.GetSize(), 12);
    EXPECT_EQ(a[11], 9);
    a.SetSize(2);
    EXPECT_EQ(a.GetSize(), 2);
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

TEST(CArray, OutOfRangeIndexRaisesInsteadOfTouchingMemory) {
    CArray<int, int> a;
    a.Add(1);
    EXPECT_TRUE(RaisesInvalidArg([&] { (void)a[1]; }));
    EXPECT_TRUE(RaisesInvalidArg([&] { a.SetAt(-1, 0); }));
    EXPECT_TRUE(RaisesInvalidArg([&] { a.RemoveAt(0, 2); }));
    EXPECT_TRUE(RaisesInvalidArg([&] { a.SetAtGrow(-1, 0); }));
    // None of the refused calls may have changed the array on the way.
    EXPECT_EQ(a.GetSize(), 1);
}

TEST(CStringArray, HoldsCopiesOfTexts) {
    CStringArray list;
    char buf[8] = "first";
    list.Add(buf);
    // Changing the buffer afterwards shows whether the array kept a copy or the pointer.
    buf[0] = 'F';
    list.Add(CString("second"));
    list.InsertAt(0, list[1]);  // inserting one of its own elements
    EXPECT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list[0], "second");
    EXPECT_EQ(list[1], "first");
    std::string all;
    for (const CString& s : list) all += s.str() + ";";
    EXPECT_EQ(all, "second;first;second;");
}

TEST(CList, WalksBothWaysAndEditsAtPositions) {
    CList<int, int> l;
    l.AddTail(2);
    l.AddTail(3);
    l.AddHead(1);
    POSITION three = l.Find(3);
    ASSERT_NE(three, nullptr);
    l.InsertBefore(three, 25);
    l.InsertAfter(three, 4);
    EXPECT_EQ(l.GetCount(), 5);

    std::string forward;
    // GetNext returns the element at p and then moves p on, so p is already null when the last
    // element is handled.
    for (POSITION p = l.GetHeadPosition(); p;) forward += std::to_string(l.GetNext(p)) + " ";
    EXPECT_EQ(forward, "1 2 25 3 4 ");
    std::string backward;
    for (POSITION p = l.GetTailPosition(); p;) backward += std::to_string(l.GetPrev(p)) + " ";
    EXPECT_EQ(backward, "4 3 25 2 1 ");

    l.RemoveAt(l.Find(25));
    EXPECT_EQ(l.GetAt(l.FindIndex(2)), 3);
    EXPECT_EQ(l.FindIndex(9), nullptr);
    EXPECT_EQ(l.RemoveHead(), 1);
    EXPECT_EQ(l.RemoveTail(), 4);
    EXPECT_EQ(l.GetHead(), 2);
    EXPECT_EQ(l.GetTail(), 3);
    EXPECT_EQ(l.Find(2, l.GetHeadPosition()), nullptr);  // searched after the head only

    CList<int, int> other;
    other.AddTail(7);
    // This position is valid, but in another list. Unlinking it here would damage both lists, so
    // membership has to be checked.
    POSITION foreign = other.GetHeadPosition();
    EXPECT_TRUE(RaisesInvalidArg([&] { l.RemoveAt(foreign); }));
    EXPECT_TRUE(RaisesInvalidArg([&] { l.GetAt(nullptr); }));
    l.RemoveAll();
    EXPECT_TRUE(RaisesInvalidArg([&] { l.RemoveHead(); }));
}

TEST(CMap, LooksUpInsertsRemovesAndWalks) {
    CMapStringToPtr m(10);
    int a = 1, b = 2;
    m.SetAt("alpha", &a);
    m["beta"] = &b;
    void* got = nullptr;
    EXPECT_TRUE(m.Lookup("alpha", got));
    EXPECT_EQ(got, &a);
    EXPECT_FALSE(m.Lookup("ALPHA", got));  // keys are case-sensitive
    EXPECT_EQ(m["missing"], nullptr);      // operator[] adds a null entry
    EXPECT_EQ(m.GetCount(), 3);
    EXPECT_TRUE(m.RemoveKey("missing"));
    EXPECT_FALSE(m.RemoveKey("missing"));
    m.SetAt("alpha", &b);  // replaces

    // Entries are gathered in a sorted map because the test relies on no particular walking order.
    std::map<std::string, void*> seen;
    for (POSITION p = m.GetStartPosition(); p;) {
        CString key;
        void* value;
        m.GetNextAssoc(p, key, value);
        seen[key.str()] = value;
    }
    EXPECT_EQ(seen, (std::map<std::string, void*>{{"alpha", &b}, {"beta", &b}}));

    CMap<int, int, CString, const CString&> byNumber;
    byNumber[5] = "five";
    CString text;
    EXPECT_TRUE(byNumber.Lookup(5, text));
    EXPECT_EQ(text, "five");
    m.RemoveAll();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.GetStartPosition(), nullptr);
}

}  // namespace
