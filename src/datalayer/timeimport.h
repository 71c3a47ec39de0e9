#pragma once
// Turns downloaded time rows into TIME rows of the firm database: each row gets a new
// reference number, passes through the transaction checks and pricing, is posted, and then
// brings its PROJECT and TASK rows up to date (with the planned-date recalculation on a
// project's first time) and, when the project asks for one, adds the project surcharge
// row. All of one row's writes are one nested write (a savepoint when the caller holds a
// batch open, see importbatch.h; a transaction of its own otherwise): a failure at any
// step leaves the database as it was before the row.

#include "datalayer/autoinc.h"
#include "datalayer/entitydata.h"
#include "datalayer/entityerrors.h"
#include "datalayer/table.h"
#include "datalayer/timetransaction.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <memory>

namespace orva {
class Clock;
class Sleeper;
}  // namespace orva

namespace orva::lw {

// One downloaded time row. Strings longer than their field are cut (see cutToLayout).
struct TimeImportRecord {
    QString EmpID;       // 5
    QString Status;      // 1
    QString Reviewer;    // 6
    QString ClientID;    // 10
    QString Engagement;  // 5
    QString Project;     // 10
    QString TaskID;      // 5
    QString WorkCode;    // 5
    QDate TranDate;
    QDateTime StartTime;  // invalid: none
    QDateTime StopTime;   // invalid: none
    double Hours = 0;     // hundredths of an hour
    double StdRate = 0;
    double StdAmount = 0;
    double AdjRate = 0;
    double AdjAmount = 0;
    bool UserOverride = false;
    bool UseFlatAmount = false;
    QString WhoEntered;  // 5
    QString Description;
    QString Notes;
    QString Origin;           // 1
    qint32 ExtReference = 0;  // 0: none
    QDateTime SyncTime;       // invalid: none
    QString WhoEdited;        // 5
    QString SourceApp;        // 1
    bool UserOverrideGiven = false;
    bool UseFlatAmountGiven = false;

    void cutToLayout();
};

// What became of one downloaded row. A row refused for its content (a check that raises,
// a value that does not fit its column or would make a total overflow, a key clash of its
// own values) is logged and the import goes on; a row that could not be stored (no space,
// lock wait exhausted, I/O error, damage, read-only file, a key counter behind its table)
// must stop the import, so the service sends it again. Either way nothing of the row
// remains.
enum class InsertOutcome { Inserted, Rejected, NotStored };

struct ImportModuleOptions {
    int planningHorizonMonths = 12;
    // How long a row waits for another workstation's write lock (at least five tries),
    // as the key draw does.
    int lockWaitMs = 5000;
};

class TImportModule {
public:
    // `connection` is borrowed and must stay connected for the module's life; so are
    // `clock` ("today" for the checks, the surcharge date and the planned dates) and
    // `sleeper` (every wait for another workstation's lock).
    TImportModule(TmdnConnection& connection, const Clock& clock, Sleeper& sleeper,
                  const ImportModuleOptions& options = {});
    ~TImportModule();
    TImportModule(const TImportModule&) = delete;
    TImportModule& operator=(const TImportModule&) = delete;

    void SetCurrentUser(const QString& empId);
    // Never raises: a row that is not inserted leaves nothing behind (no TIME row, no key
    // drawn, no totals, no surcharge).
    InsertOutcome InsertTimeRecord(const TimeImportRecord& record);

    // Why the last row failed, with the step it failed in (for the run's log); a refused
    // row's text names it by its ExtReference. Empty after success.
    QString lastError() const { return m_lastError; }

private:
    void FillTransaction(const TimeImportRecord& record);
    // The steps raise; InsertTimeRecord undoes the whole row.
    void UpdateProjectTotals();
    void UpdateTaskTotals();
    void ApplyProjectSurcharge();
    void beginRow();
    void abandonRow(int level);
    void postTimeRow();
    // Whether a TIME row holds `key` already.
    bool referenceTaken(const QVariant& key);
    void checkRecordValues(const TimeImportRecord& record) const;
    void requireTotalFits(bool fits, const QString& table, const char* column, double value) const;
    QString recordName() const;
    QDate today() const;
    void loadFirm();

    TmdnConnection& m_connection;
    const Clock& m_clock;
    Sleeper& m_sleeper;
    ImportModuleOptions m_options;
    TmdnTable tblStaff, tblFirm, tblPeriods, tblClient, tblTask, tblProject, tblWorkCode, tblRefNum;
    TmdnAutoIncServer aisZelkWin;
    TmdnAutoIncTable tblTime;
    std::unique_ptr<TmdnDBTimeTxInfo> m_info;
    TmdnDBToMemEmployeeRec m_userRec;
    TmdnDBToMemFirmRec m_firmRec;
    std::unique_ptr<TmdnTimeTransaction> m_transaction;
    TmdnEntityErrorList m_errors;
    QString m_currentUser;
    QString m_lastError;
    QString m_step;  // what the row was doing, for lastError
    qint32 m_extReference = 0;
};

}  // namespace orva::lw
