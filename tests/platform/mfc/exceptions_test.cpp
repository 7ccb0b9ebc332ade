#include "platform/mfc/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string Message(const CException& e, UINT size = 256) {
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    UINT help = 99;
    e.GetErrorMessage(buf, size, &help);
    EXPECT_EQ(help, 0u);
    return buf;
}

TEST(CException, ThrownAsPointersAndCaughtByBaseOrOwnType) {
    try {
        AfxThrowDBException(SQL_ERROR, "Invalid object name 'EFoo'.", "State:42S02,Native:208,Origin:[SQL]");
    } catch (CDBException* e) {
        EXPECT_EQ(e->m_nRetCode, SQL_ERROR);
        EXPECT_EQ(e->m_strError, "Invalid object name 'EFoo'.");
        EXPECT_EQ(e->m_strStateNativeOrigin, "State:42S02,Native:208,Origin:[SQL]");
        EXPECT_EQ(Message(*e), "Invalid object name 'EFoo'.");
        e->Delete();
    }
    try {
        AfxThrowFileException(CFileException::fileNotFound, ENOENT, "/tmp/out.txt");
    } catch (CException* e) {
        auto* fe = dynamic_cast<CFileException*>(e);
        ASSERT_NE(fe, nullptr);
        EXPECT_EQ(fe->m_cause, CFileException::fileNotFound);
        EXPECT_EQ(fe->m_lOsError, ENOENT);
        EXPECT_EQ(fe->m_strFileName, "/tmp/out.txt");
        EXPECT_EQ(Message(*e), "/tmp/out.txt was not found.");
        e->Delete();
    }
    try {
        AfxThrowMemoryException();
    } catch (CException* e) {
        EXPECT_EQ(Message(*e), "Out of memory.");
        e->Delete();
    }
}

TEST(CException, GetErrorMessageTruncatesSafely) {
    CDBException e(SQL_ERROR, "abcdef");
    EXPECT_EQ(Message(e, 4), "abc");
    EXPECT_EQ(Message(e, 1), "");
    char untouched = 'z';
    EXPECT_FALSE(e.GetErrorMessage(&untouched, 0));
    EXPECT_EQ(untouched, 'z');
    EXPECT_FALSE(e.GetErrorMessage(nullptr, 10));
    CUserException none;
    char buf[8] = "junk";
    EXPECT_FALSE(none.GetErrorMessage(buf, sizeof buf));
    EXPECT_STREQ(buf, "");
}

TEST(CException, DeleteFreesOnlyHeapExceptions) {
    // Built on the stack with auto-delete off: Delete leaves it alone (a sanitizer build would
    // report a bad free otherwise).
    CFileException onStack(CFileException::diskFull);
    onStack.m_bAutoDelete = FALSE;
    onStack.Delete();
    EXPECT_EQ(onStack.m_cause, CFileException::diskFull);
    EXPECT_EQ(CFileException::ErrnoToCause(ENOSPC), CFileException::diskFull);
    EXPECT_EQ(CFileException::ErrnoToCause(EACCES), CFileException::accessDenied);
    EXPECT_EQ(CFileException::ErrnoToCause(0), CFileException::none);
}

}  // namespace
