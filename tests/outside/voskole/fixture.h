// Small entity classes over two test tables (owners and their items) in a fresh database per
// test, registered in the process under ProgIDs so the framework can create them by name.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/entityobject.h"
#include "outside/voskole/internal.h"
#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/sql/sql.h"
#include "tests/fixtures/bstr.h"
#include "tests/fixtures/server.h"

namespace voskole_test {

namespace fs = std::filesystem;

// An owner record: a company's person.
class COwner : public CKVTEntityBase {
public:
    COwner() {
        TableName = "TOwner";
        KeyFieldName = "id";
        ParentFieldName1 = "co";
        GuidColumnName = "GUIDFIELD";
        DescFieldName = "name";
    }
};

// A class of text fields only, declared in the order of `Names::names` (no table behind it), for
// the look-ups of fields by name: each list of names is a class of its own.
template <class Names>
class CFieldNamesRec : public CKVTEntityBase {
public:
    HRESULT Init() override {
        ClearState();
        CSingleLock lock(&GetClassLock(), TRUE);
        if (!GetClassInitialized()) {
            for (const char* name : Names::names) {
                CODBCFieldInfo info{name, SQL_CHAR, 20, 0, 1};
                AddFieldToFieldArray(info);
            }
            SetClassInitialized();
        }
        ClearFieldStatus();
        return S_OK;
    }
};

// An item of an owner, keyed by code, dated, with a described name.
class CItemRec : public CKVTEntityBase {
public:
    CItemRec() {
        TableName = "TItem";
        KeyFieldName = "code";
        Key2FieldName = "name";
        ParentFieldName1 = "co";
        ParentFieldName2 = "ID";
        GuidColumnName = "GUIDFIELD";
        GuidFieldNames = "refId";
        DescFieldName = "name + ' (' + code + ')'";
        DefaultOrderBy = "order by code";
    }
    // New items start with an amount of 1.
    HRESULT ImplApplyDefaults() override { return ImplPutFieldDouble("amount", 1); }
    // Records named "bad" may not be saved; the name is required.
    HRESULT ImplCanSaveChanges(int* pVal) override {
        *pVal = TRUE;
        CSCIsNotEmpty("name", pVal, "Name is required.");
        BSTR name = nullptr;
        ImplGetField("name", &name);
        if (vosk::BstrToAnsi(name) == "bad") {
            *pVal = FALSE;
            LastError += "Bad records are refused.\n";
            LastErrorExtended += "name,";
        }
        SysFreeString(name);
        return S_OK;
    }
};

using Owner = CKVTEntityObject<COwner>;
using Item = CKVTEntityObject<CItemRec>;

inline const CLSID kOwnerClsid = MakeGuid("6a8f0c4e-5d1b-4f7a-9c3e-2b1d0e9f8a71");
inline const CLSID kItemClsid = MakeGuid("6a8f0c4e-5d1b-4f7a-9c3e-2b1d0e9f8a72");

// The test classes, registered once for the process.
inline void RegisterClasses() {
    static bool done = [] {
        DWORD cookie = 0;
        CoRegisterClassObject(kOwnerClsid, new CKVTEntityClassFactory<COwner>(), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);
        CoRegisterClassObject(kItemClsid, new CKVTEntityClassFactory<CItemRec>(), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);
        vosk::kvtmisc::SetProgIdResolver([](const char* progId, CLSID* clsid) -> HRESULT {
            std::string id = progId ? progId : "";
            if (id == "Test.Owner") {
                *clsid = kOwnerClsid;
                return S_OK;
            }
            if (id == "Test.Item") {
                *clsid = kItemClsid;
                return S_OK;
            }
            *clsid = GUID_NULL;
            return REGDB_E_CLASSNOTREG;
        });
        return true;
    }();
    (void)done;
}

using vosk::test::B;
using vosk::test::Take;

class VoskOleTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterClasses();
        dir_ = fs::temp_directory_path() / ("vosk-voskole-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // the file, or a database of the test's own on the server back end
        dsn_ = vosk::fixtures::TestDatabase((dir_ / "t.db").string());
        Exec(
            "CREATE TABLE TOwner (co varchar(10), id varchar(10), name varchar(50), "
            "GUIDFIELD varchar(36) PRIMARY KEY)");
        Exec(
            "CREATE TABLE TItem (co varchar(10), ID varchar(10), code varchar(20), name varchar(50), "
            "amount decimal(12,2), hours float, qty int, active bit, startDate datetime, endDate datetime, "
            "refId varchar(36), "
            "GUIDFIELD varchar(36) PRIMARY KEY)");
        Exec("INSERT INTO TOwner VALUES ('C1', 'E1', 'Ann', 'O-1')");
        Exec("INSERT INTO TOwner VALUES ('C1', 'E2', 'Bob', 'O-2')");
        Exec(
            "INSERT INTO TItem VALUES ('C1', 'E1', 'B2', 'Beta', 20.5, 1.5, 3, 1, '2024-01-01', NULL, "
            "NULL, 'I-1')");
        Exec(
            "INSERT INTO TItem VALUES ('C1', 'E1', 'A1', 'Alpha', 10, 2, 1, 0, '2023-01-01', '2023-12-31', "
            "NULL, 'I-2')");
        Exec("INSERT INTO TItem VALUES ('C1', 'E1', 'C3', 'Gamma', 30, 0, 0, 1, NULL, NULL, NULL, 'I-3')");
        Exec("INSERT INTO TItem VALUES ('C1', 'E2', 'A1', 'Other', 99, 0, 0, 1, NULL, NULL, NULL, 'I-4')");
    }
    void TearDown() override {
        vosk::kvtmisc::SetGuidSource({});
        vosk::voskole::CloseThreadConnections();
        vosk::fixtures::DropTestDatabase(dsn_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void Exec(const std::string& sql) {
        try {
            vosk::voskole::Database(dsn_.c_str()).ExecuteSQL(sql.c_str());
        } catch (CException* e) {
            char message[512] = {0};
            e->GetErrorMessage(message, sizeof message);
            ADD_FAILURE() << sql << ": " << message;
            e->Delete();
        }
    }
    // The first column of the first row of a query, as text ("" when there is no row).
    std::string Query(const std::string& sql) {
        auto r = vosk::voskole::Database(dsn_.c_str()).GetConnection()->Execute(sql);
        if (r.resultSets.empty() || r.resultSets[0].rows.empty()) return "";
        return r.resultSets[0].rows[0][0].AsText();
    }

    // A new object of T working on the test database, with one reference for the test.
    template <class T>
    IKVTEntity* New() {
        IKVTEntity* e = nullptr;
        EXPECT_EQ(CKVTEntityObject<T>::CreateInstance(&e), S_OK);
        static_cast<CKVTEntityObject<T>*>(e)->m_strDSN = dsn_.c_str();
        return e;
    }
    // The owner E1 of company C1, loaded.
    IKVTEntity* LoadedOwner(const char* id = "E1") {
        IKVTEntity* o = New<COwner>();
        o->put_Field(B("co"), B("C1"));
        EXPECT_EQ(o->Load(B(id), 0), S_OK);
        return o;
    }
    // An item of owner `owner`, loaded by its code.
    IKVTEntity* LoadedItem(IKVTEntity* owner, const char* code) {
        IKVTEntity* e = New<CItemRec>();
        e->put_ParentNoAddRef(owner);
        EXPECT_EQ(e->Load(B(code), 0), S_OK);
        return e;
    }

    fs::path dir_;
    std::string dsn_;
};

inline std::string Text(IKVTEntity* e, const char* field) {
    BSTR b = nullptr;
    EXPECT_EQ(e->get_Field(B(field), &b), S_OK) << field;
    return Take(b);
}

inline std::string LastError(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastError(&b);
    return Take(b);
}

inline std::string LastErrorExtended(IKVTEntity* e) {
    BSTR b = nullptr;
    e->get_LastErrorExtended(&b);
    return Take(b);
}

}  // namespace voskole_test
