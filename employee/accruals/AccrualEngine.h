// CAccrualEngine: the runs that bring one employee accrual up to date for one paycheck (the
// per-check run, for codes without a frequency) or for one payroll (the frequency run), and the
// building blocks both use: history postings, usage taken from the balance and the banks, the
// clear test, clearing with transfers, roll-over into banks, the balance limits of the accrual
// extension and the accrued maximum.
//
// Every movement of a balance is written as a history row, so that an accrual's available hours
// always equal the sum of the hours of its history rows other than "2R" plus what stands in its
// banks: a clear posts everything it removes ("2C"), and an accrual that receives hours from a
// clear posts them on itself ("3T"). CEAccr::Process makes one engine for one call.
//
// The company's records (accrual code, chart line, frequency code, calendar entry), the paycheck
// and the employee are reached by member name; a code member that the code's interface does not
// name is read as the code's column of that name.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "employee/paysetup/PaySetupLinks.h"
#include "outside/kvtmisc/payrolllines.h"
#include "platform/mfc/cstring.h"

class CAccrualEngine {
public:
    CAccrualEngine() = default;
    ~CAccrualEngine() = default;
    CAccrualEngine(const CAccrualEngine&) = delete;
    CAccrualEngine& operator=(const CAccrualEngine&) = delete;

    // Whether the per-check run of the accrual is skipped, with its line: an accrual not active at
    // the check date, a code with a frequency, or the other pass (a code that hands hours on to
    // another runs in the second pass, any other in the first). Nothing is changed.
    static bool SkipsPerCheck(IKVTEAccr* accrual, int nPass, DATE checkDate, IKVTProgress* progress,
                              LONG showWarnings);
    // The per-check run of an accrual SkipsPerCheck let through; 1 when it was skipped later
    // (nothing changed or saved), 0 when the run saved it; failures leave as _com_error.
    long ProcessPerCheck(IKVTEAccr* accrual, LONG blockAccrualAccumulation, int nPass, int checkSequence,
                         DATE checkDate, IKVTCollection* parentCollection, IUnknown* check, IUnknown* calendar,
                         IKVTProgress* progress, LONG showWarnings);
    long ProcessFrequencyBased(IKVTEAccr* accrual, LONG blockAccrualAccumulation, LONG precalc, int checkSequence,
                               DATE checkDate, DATE serviceOptionDate, IKVTCollection* parentCollection,
                               IUnknown* calendar, IKVTProgress* progress, LONG showWarnings);

    // Inserts `rows` on the calling thread's connection to `dsn` (a transaction held there covers
    // them) as one batch, and forgets them; throws the database layer's CDBException*, nothing
    // written and the rows still held.
    static void SaveHistory(vosk::kvtmisc::AccrualHistoryRows& rows, const CString& dsn);
    // Whether the script of `company` (a company object) has a save hook of `entity`
    // ("<entity>_SaveChanges" or "<entity>_PostSaveChanges"), which rows written as values would
    // pass by; true when it cannot be told.
    static bool HasSaveHook(IUnknown* company, const char* entity);

    // One history row of the accrual, added as values to the rows lent to this thread, else saved
    // at once as a record (with the save hooks of the company's script); its new balance is the
    // accrual's available plus banked balance as it stands ("2R" still counts the hours it moves
    // into a bank).
    static void PostHistory(DATE date, LONG process, IKVTEAccr* accrual, const char* transType, double hours,
                            double amount, LONG checkSequence, DATE referenceDate);

    // Whether the code's clear date has come between the last clear date and the accrual date.
    // `currentYear` is the year a month/day clear text is read in.
    static bool IsClearDue(IUnknown* code, DATE lastClearDate, DATE accrualDate, DATE lengthOfService,
                           int currentYear);
    // Whether the first anniversary (month and day of `anniversary`) after `from` is on or
    // before `to`; 29 February falls on 1 March in other years.
    static bool AnniversaryInRange(DATE from, DATE anniversary, DATE to);
    // The first anniversary of `start` after `after` (`start` itself when it is after it).
    static DATE NextAnniversary(DATE start, DATE after);

    // The accrual extension, made on first use; _com_error when it cannot be made.
    IDispatch* GetExtension();

    // The hours and the amount of a paycheck's lines that a code names, as the paycheck's
    // CodeHours and CodeAmount answer them. A run asks them for two codes of every accrual of every
    // paycheck, and the paycheck asks the code group about each of its lines (a query a line, for
    // the hours and again for the amount). Here a code group of the company is read once, its
    // members in one query, kept for the life of this object, and the lines are summed in one walk
    // for both figures; any other code is asked of the paycheck.
    class CodeSums {
    public:
        // `owner`: an object below the company (the employee), from which the company is found.
        explicit CodeSums(IUnknown* owner);
        // True with both figures when `code` names a group of the company and `check` is a
        // paycheck whose lines were summed here; false (figures 0) when the caller is to ask the
        // paycheck: no such group, no company, an object that is not a paycheck, a text that is
        // not plain ASCII, or a read that failed.
        bool Sum(IUnknown* check, const CString& code, double* hours, double* amount);

    private:
        using Members = std::set<std::string>;  // folded "det<US>detCode" of each member
        struct Group {
            bool found = false;                // the company has a group of the name
            bool known = true;                 // false: the look-up failed, nothing is known
            std::unique_ptr<Members> members;  // null: not a group, or members not plain ASCII
        };
        const Group& GroupOf(const CString& code);
        // The paycheck's lines as the step read them, or null; the answer for the paycheck asked
        // last is kept (a run asks for two codes of one paycheck).
        const std::vector<vosk::kvtmisc::PayrollLines::Line>* LinesRead(IUnknown* check);
        IUnknown* linesOf_ = nullptr;
        const std::vector<vosk::kvtmisc::PayrollLines::Line>* lines_ = nullptr;
        _com_ptr_t<IKVTEntity> company_;
        std::map<std::string, Group> groups_;  // by code as asked
    };

private:
    struct Run;
    // PostHistory, with the accrual's company, employee and code as stored values in `keys` when
    // given and filled (read and kept there otherwise).
    static void PostHistoryKeyed(DATE date, LONG process, IKVTEAccr* accrual, const char* transType, double hours,
                                 double amount, LONG checkSequence, DATE referenceDate,
                                 std::vector<vosk::sql::Value>* keys);
    void ApplyUsage(Run& run, double hours, double dollars, const char* transType, double* hoursLeft,
                    double* dollarsLeft);
    void TakeUsage(Run& run, bool clearOrRollOver, double useHours, double useDollars, double* restHours,
                   double* restDollars);
    void TakeRest(Run& run, double restHours, double restDollars);
    void Clear(Run& run, double carryOverMaximum);
    void RollOver(Run& run, double carryOverMaximum);
    void ApplyLimits(Run& run, IUnknown* chart, double dollarsPerHour, double* hours, double* dollars);
    void ApplyMaxAccrued(Run& run, IUnknown* chart, double dollarsPerHour, double* hours, double* dollars);
    void PostAccrual(Run& run, bool inProbation, double hours, double dollars);
    void ReleaseProbation(Run& run);
    void Post(Run& run, const char* transType, double hours, double dollars);

    _com_ptr_t<IDispatch> accrExtension_;
};
