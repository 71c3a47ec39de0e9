#pragma once
// Which rows and columns of the firm database go to the web time-entry users before each
// upload: the nine exported tables, narrowed by the firm's stored selection criteria, with
// clients sent either in full or only those changed since shortly before the last run.

#include "datalayer/connection.h"
#include "datalayer/entities.h"
#include "datalayer/query.h"
#include "platform/error.h"
#include "settings/firmsettings.h"
#include "sync/exportfilters.h"
#include "sync/exportquery.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

namespace orva::sync {

// An export query the database refused; the text names the statement so that the run log
// shows which table's query was at fault.
class ExportQueryError : public Error {
public:
    using Error::Error;
};

class ExportSelection {
public:
    // `firmKey` reads the firm's settings; `firmPosition` (0-based) is the firm's place in
    // the IDLastSynch section, which is kept in the order of the firms; `firmId` finds the
    // firm's own FIRM row. `logWarning` receives the invalid-row counts.
    ExportSelection(lw::TmdnConnection& connection, const FirmSettingsStore& settings,
                    QString firmKey, int firmPosition, lw::FirmOptions options, QString firmId,
                    std::function<void(const QString&)> logWarning);

    // The refresh flag the server sent with the download; a change of it against the local
    // flag makes the server want all clients again.
    void setServerRefreshFlag(const QString& flag) { m_serverRefreshFlag = flag; }

    // The exported tables in export order, as lower-case names.
    static QStringList exportTables();
    // Only tables the database has are exported.
    bool tableExists(const QString& table) const;

    // The statement, bound values and result columns of one exported table. Building the
    // client or contact selection decides clientAction().
    ExportQuery BuildSelection(const QString& table);
    // Opens `query` on the selection; raises ExportQueryError when the database refuses it.
    void OpenExportQuery(const ExportQuery& selection, lw::TmdnQuery& query);
    // Rows of the table that lack a key value; a count above 0 is passed to the warning
    // callback. Failures count as 0: the count only informs.
    int CountInvalidRows(const QString& table);
    // The firm row's ClientRefreshFlag, empty when the row is missing. Remembered for the
    // client selection.
    QString ReadLocalRefreshFlag();
    // Rows of the project export under the current criteria; raises ExportQueryError.
    int CountSelectedProjects();

    // "NEW" (the server replaces its clients) or "add"; empty until a client or contact
    // selection has been built.
    QString clientAction() const { return m_clientAction; }

private:
    bool flagOn(FirmSection section) const;
    SelectionFilter filter(FirmSection active, FirmSection useList, FirmSection list,
                           FirmSection lo, FirmSection hi) const;
    QString lastSyncMarker() const;
    // The client rows to send, on CLIENT alias `alias`; decides the client action.
    SqlCondition clientSelection(const QString& alias);
    // The project criteria on PROJECT alias `project`; `task` is the joined TASK alias,
    // empty when there is none.
    SqlCondition projectConditions(const QString& project, const QString& task,
                                   bool widenEmployeeFilter) const;

    ExportQuery columnsQuery(const QString& table, const QString& alias,
                             bool distinct = false) const;
    ExportQuery wholeTableQuery(const QString& table) const;
    const lw::TableDef* sourceTable(const QString& table) const;

    lw::TmdnConnection& m_connection;
    const FirmSettingsStore& m_settings;
    QString m_firmKey;
    int m_firmPosition;
    lw::FirmOptions m_options;
    QString m_firmId;
    std::function<void(const QString&)> m_logWarning;
    QString m_serverRefreshFlag;
    std::optional<QString> m_localRefreshFlag;
    QString m_clientAction;
};

}  // namespace orva::sync
