#include "outside/jobs/storeroom.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "outside/jobs/filecopy.h"
#include "outside/jobs/folders.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"
#include "platform/registry/home.h"
#include "platform/sql/sql.h"

namespace vosk::jobs {

namespace {

void Say(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const std::string& text) {
    BSTR b = vosk::AllocBstrFromAnsi(text.c_str());
    (progress->*member)(b);
    SysFreeString(b);
}

std::string Text(const CPropertiesBlock& block, const char* key) {
    return static_cast<const char*>(block.GetValue(key));
}

// A name that stays one entry of its folder: no separator, not "." or "..".
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

std::string DatabaseText(CException* e) {
    char text[512] = "";
    e->GetErrorMessage(text, sizeof text);
    e->Delete();
    return text;
}

// The storeroom's root folder, ending with "/"; empty when the installation names none.
std::string StoreroomRoot(CKVTDatabase& db) {
    vosk::sql::BatchResult r = db.Run("SELECT path FROM SService WHERE serviceName = ?", {"Storeroom"});
    if (r.resultSets.empty() || r.resultSets[0].rows.empty()) return {};
    return StoreroomFolder(r.resultSets[0].rows[0][0].AsText());
}

struct Entry {
    std::string old, name, title, target, part;
};

}  // namespace

void RunStoreroomJob(const std::string& job, const std::string& dsn, const std::string& properties,
                     IKVTProgress* progress) {
    CPropertiesBlock block(properties.c_str(), 10, 0, 1);
    const std::string command = Text(block, "Command");
    const std::string co = Text(block, "Company");
    const LONG process = block.GetValueLong("Process");
    const LONG count = block.GetValueLong("FileCount");
    Say(progress, &IKVTProgress::UpdateTitle, "Storeroom: " + command + " " + co);
    std::vector<Entry> entries;
    auto fail = [&](const std::string& why) {
        for (Entry& e : entries)
            if (!e.part.empty()) ::unlink(e.part.c_str());
        Say(progress, &IKVTProgress::AddError, why);
        progress->Goodbye(-1);
    };
    if (strcasecmp(command.c_str(), "AddToStoreroom") != 0)
        return fail("The storeroom has no command \"" + command + "\"");
    if (!PlainName(co)) return fail("The job names no company whose storeroom it files in (Company)");
    COleDateTime reportDate(block.GetValueDate("ReportDate"));
    if (reportDate.GetStatus() != COleDateTime::valid || reportDate.m_dt == 0)
        return fail("The job's report date is not a date: \"" + Text(block, "ReportDate") + "\"");
    if (count <= 0) return fail("The job names no file to file (FileCount)");

    CPropertiesBlock files(Text(block, "FilesPropBlk").c_str(), 10, 0, 1);
    for (LONG i = 1; i <= count; ++i) {
        CPropertiesBlock file(Text(files, std::to_string(i).c_str()).c_str(), 10, 0, 1);
        Entry e{Text(file, "old"), Text(file, "new"), Text(file, "DisplayName"), "", ""};
        if (e.old.empty()) return fail("File " + std::to_string(i) + " of the job names no file to file (old)");
        if (!PlainName(e.name))
            return fail("File " + std::to_string(i) + " of the job has no plain name to be filed under: \"" + e.name +
                        "\"");
        if (!RegularFile(e.old)) return fail("The file to file does not exist: " + e.old);
        entries.push_back(e);
    }

    try {
        CKVTDatabase db(dsn.empty() ? "Vosk" : dsn.c_str());
        const std::string root = StoreroomRoot(db);
        if (root.empty()) return fail("The installation names no storeroom folder (the path of its Storeroom service)");
        const std::string folder = root + co + "/" + std::to_string(reportDate.GetYear()) + "/";
        if (!vosk::MakeDirectories(folder))
            return fail("The storeroom folder " + folder + " cannot be made: " + std::strerror(errno));

        // Every file is copied beside its place first: nothing is placed until all are there.
        for (Entry& e : entries) {
            e.target = folder + e.name;
            e.part = e.target + ".part";
            std::string why = CopyWhole(e.old, e.part);
            if (!why.empty()) return fail("The file " + e.old + " cannot be filed: " + why);
        }

        // The rows are committed first, the files put in place after: a file is published only
        // once its row stands, on whichever host the job runs. A try killed between the two finds
        // its rows and puts the files in place; one killed before the commit left neither.
        db.BeginTrans();
        try {
            for (Entry& e : entries) {
                const std::string where = "co = ? AND process = " + std::to_string(process) + " AND fileName = ?";
                vosk::sql::BatchResult r = db.Run(("SELECT COUNT(*) FROM CStoreroom WHERE " + where).c_str(), {co, e.name});
                const bool filed = !r.resultSets.empty() && !r.resultSets[0].rows.empty() &&
                                   r.resultSets[0].rows[0][0].AsDouble() > 0;
                if (!filed)
                    db.Run(("INSERT INTO CStoreroom (co, process, fileName) VALUES (?, " + std::to_string(process) +
                            ", ?)")
                               .c_str(),
                           {co, e.name});
            }
            KillPoint("Storeroom.Rows");
            db.CommitTrans();
        } catch (CException* ex) {
            const std::string why = DatabaseText(ex);
            try {
                db.Rollback();
            } catch (CException* again) {
                again->Delete();
            }
            return fail("The storeroom's rows cannot be written: " + why);
        }
        KillPoint("Storeroom.Committed");
        for (Entry& e : entries) {
            if (::rename(e.part.c_str(), e.target.c_str()) != 0)
                return fail("The file " + e.target + " cannot be put in place: " + std::strerror(errno) +
                            " (its row is filed: the job run again puts it in place)");
            e.part.clear();
        }
    } catch (CException* ex) {
        return fail("The storeroom's rows cannot be written: " + DatabaseText(ex));
    } catch (const std::exception& ex) {
        return fail(std::string("The storeroom's rows cannot be written: ") + ex.what());
    }
    for (const Entry& e : entries)
        Say(progress, &IKVTProgress::UpdateInfo,
            "Filed " + e.old + " in the storeroom as " + e.target + (e.title.empty() ? "" : " (" + e.title + ")"));
    (void)job;
    progress->Goodbye(0);
}

}  // namespace vosk::jobs
