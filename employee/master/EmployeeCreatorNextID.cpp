// The company's next free employee identifier and the step from one identifier to the next.
//
// Identifiers are short texts kept right-aligned in six characters. They are trimmed before they
// are compared or stepped and padded again before they are handed out. Identifiers made of digits
// compare as numbers (123 is larger than 99), others as right-aligned texts without regard to case.
#include <cstdlib>
#include <string>

#include "employee/master/EmployeeCreator.h"
#include "employee/paysetup/RecordLinks.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/text.h"
#include "outside/voskole/internal.h"

namespace vosk::employee::creator {

namespace {

bool AllDigits(const CString& s) {
    if (s.IsEmpty()) return false;
    for (int i = 0; i < s.GetLength(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

CString Trimmed(CString s) {
    s.Trim();
    return s;
}

}  // namespace

// Negative, zero or positive as `a` ranks before, with or after `b` (both trimmed).
int CompareEmployeeIDs(const CString& a, const CString& b) {
    if (AllDigits(a) && AllDigits(b)) {
        // Leading zeros do not count; then the longer number is the larger.
        CString x = a, y = b;
        x.TrimLeft('0');
        y.TrimLeft('0');
        if (x.GetLength() != y.GetLength()) return x.GetLength() < y.GetLength() ? -1 : 1;
        return x.Compare(y);
    }
    CString x = a, y = b;
    int width = x.GetLength() > y.GetLength() ? x.GetLength() : y.GetLength();
    PadL(x, width, ' ');
    PadL(y, width, ' ');
    return x.CompareNoCase(y);
}

}  // namespace vosk::employee::creator

namespace cr = vosk::employee::creator;
using namespace vosk::paysetup;

CString CEmployeeCreator::IncrementEmployeeID(const CString& id) {
    CString t = cr::Trimmed(id);
    CString result;
    if (!t.IsEmpty()) {
        // The leading decimal number, as atoi reads it (clamped rather than overflowing).
        long long v = std::strtoll(t.GetString(), nullptr, 10);
        if (v != 0) {
            result = std::to_string(v + (v < 0x7fffffffffffffffLL ? 1 : 0)).c_str();
            if (t[0] == '0')
                while (result.GetLength() < t.GetLength()) result = "0" + result;
        } else {
            // Letter by letter from the end: z, Z and 9 wrap and carry to the character before.
            std::string s = t.GetString();
            bool carry = true;
            for (std::size_t i = s.size(); carry && i-- > 0;) {
                char& c = s[i];
                if (c == 'z') {
                    c = 'a';
                } else if (c == 'Z') {
                    c = 'A';
                } else if (c == '9') {
                    c = '0';
                } else {
                    c = static_cast<char>(c + 1);
                    carry = false;
                }
            }
            if (carry) {
                char first = t[0];
                s.insert(s.begin(), first == 'z' ? 'a' : first == 'Z' ? 'A' : '1');
            }
            result = s.c_str();
        }
    }
    result.TrimRight();
    if (!result.IsEmpty()) PadL(result, 6, ' ');
    return result;
}

CString CEmployeeCreator::StoredNextEmployeeID(const CString& dsn, const CString& co) {
    try {
        CKVTRecordset rs(&vosk::voskole::Database(dsn));
        rs.Open("SELECT nextEmployeeID FROM Company WHERE co = '" + payrecords::SqlQuoted(co) + "'");
        CString next;
        if (!rs.IsEOF()) rs.GetFieldValue(static_cast<short>(0), next);
        rs.Close();
        return cr::Trimmed(next);
    } catch (CException* e) {
        e->Delete();
        _com_issue_error(E_FAIL);
    }
}

CString CEmployeeCreator::FreeEmployeeIDFrom(const CString& from) {
    CString candidate = cr::Trimmed(from);
    const int kMostSteps = 10000;
    for (int steps = 0; !candidate.IsEmpty() && steps <= kMostSteps; ++steps) {
        LONG exists = EmployeeIDExists(candidate);
        if (exists < 0) _com_issue_error(exists);
        if (exists == 0) {
            PadL(candidate, 6, ' ');
            return candidate;
        }
        CString following = cr::Trimmed(IncrementEmployeeID(candidate));
        if (following == candidate) break;
        candidate = following;
    }
    return CString();
}

namespace {

// Every identifier of the company in one table, trimmed.
void ReadIdentifiers(CKVTDatabase* db, const char* table, const CString& co, CStringArray& into) {
    CString sql;
    sql.Format("SELECT id FROM %s WHERE co = '%s'", table, payrecords::SqlQuoted(co).GetString());
    CKVTRecordset rs(db);
    rs.Open(sql);
    while (!rs.IsEOF()) {
        CString id;
        rs.GetFieldValue(static_cast<short>(0), id);
        into.Add(id.Trim());
        rs.MoveNext();
    }
    rs.Close();
}

}  // namespace

CString CEmployeeCreator::GetNextEmployeeID() {
    _com_ptr_t<IKVTEntity> company = Company();
    if (!company) _com_issue_error(E_POINTER);
    CString co = AsText(LateCall(company, "co"));
    CString stored = AsText(LateCall(company, "NextEmployeeID"));
    CString next = cr::Trimmed(stored);
    const bool fromCompany = !next.IsEmpty();

    if (!fromCompany) {
        // The largest identifier in use among the company's employees and pending employees.
        _com_ptr_t<IKVTEntity> system = GetSystem();
        BSTR dsnText = nullptr;
        Check(system->get_DSN(&dsnText));
        _bstr_t dsnHeld(dsnText, false);
        CString dsn = static_cast<const char*>(dsnHeld);
        CString user;
        _com_ptr_t<IKVTEntity> userEntity;
        Check(GetOuterEntity()->get_User(&userEntity));
        if (userEntity) user = AsText(LateCall(userEntity, "Text"));
        CStringArray ids;
        try {
            CKVTDatabaseConnectionManager connection(dsn.GetString(), user.GetString());
            ReadIdentifiers(connection.GetDatabase(), "EInfo", co, ids);
            ReadIdentifiers(connection.GetDatabase(), "EPendingEmployee", co, ids);
        } catch (CDBException* e) {
            // The caller reports that no number could be had.
            e->Delete();
            return CString();
        }
        CString largest;
        for (INT_PTR i = 0; i < ids.GetSize(); ++i)
            if (!ids[i].IsEmpty() && (largest.IsEmpty() || cr::CompareEmployeeIDs(largest, ids[i]) < 0))
                largest = ids[i];
        next = cr::Trimmed(IncrementEmployeeID(largest));
    }

    // Step past identifiers already in use. A failing existence check raises, so the search
    // stops instead of stepping on for ever; so does an identifier that no longer steps.
    if (!next.IsEmpty()) {
        auto taken = [&](const CString& id) {
            LONG exists = EmployeeIDExists(id);
            if (exists < 0) _com_issue_error(exists);
            return exists != 0;
        };
        CString candidate = next;
        const int kMostSteps = 10000;
        int steps = 0;
        while (taken(candidate)) {
            CString following = cr::Trimmed(IncrementEmployeeID(candidate));
            if (following.IsEmpty() || following == candidate || ++steps > kMostSteps) return CString();
            candidate = following;
        }
        if (candidate != next && fromCompany) {
            CString padded = candidate;
            PadL(padded, 6, ' ');
            LatePut(company, "NextEmployeeID", _variant_t(padded.GetString()));
            Check(company->SaveChanges());
        }
        next = candidate;
    }

    next.TrimRight();
    if (!next.IsEmpty()) PadL(next, 6, ' ');
    return next;
}
