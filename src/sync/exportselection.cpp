/*
 * Builds and opens the SELECT statement for each exported table. BuildSelection() takes the
 * columns from columnsQuery() or wholeTableQuery(), adds the joins and collects the conditions
 * with their bound values; OpenExportQuery() then runs the result. The client and contact
 * selections share clientSelection(), which compares the server's refresh flag with the local one,
 * decides between all clients and recently changed ones, and records that choice in
 * m_clientAction. The server's flag must therefore be set before either is built, and the action
 * read only afterwards. CountInvalidRows() reports the rows that the NOT NULL conditions leave
 * out.
 */
#include "sync/exportselection.h"

#include "datalayer/datadir.h"
#include "datalayer/dberror.h"
#include "settings/datetext.h"
#include "sync/exportcolumns.h"

#include <QHash>
#include <QLoggingCategory>
#include <utility>

Q_LOGGING_CATEGORY(lcExportSelection, "orva.sync.export")

namespace orva::sync {

namespace {

// Projects and tasks of the template client are patterns for new work, never real work.
const QString kTemplateClient = QStringLiteral("TEMPLATE");
const QString kTemplateEngagement = QStringLiteral("TEMPL");
// PROJECT.Completed and STAFF.Inactive hold "T" or "F" as text.
const QString kTrueText = QStringLiteral("T");
// "NEW" has two uses: as the last-run marker it forces all clients out, and as the client action
// it says that all clients were selected.
const QString kNew = QStringLiteral("NEW");
const QString kAdd = QStringLiteral("add");
// Clients changed shortly before the last run started may have been missed by it.
constexpr double kIncrementalOverlapDays = 3.0;

QString qualified(const QString& alias, const QString& column) {
    return alias.isEmpty() ? column : alias + u'.' + column;
}

// Quoting is needed because GROUP is a reserved word in SQL. The name is put in upper case first,
// since quoted names can be case-sensitive.
QString table(const QString& name) {
    return lw::quoteIdentifier(name.toUpper());
}

// The three key columns that tie a task to its project, as a join condition.
QString projectJoin(const QString& left, const QString& right) {
    // projectJoin("t", "p") gives "t.Project = p.Project AND t.ClientID = p.ClientID AND
    // t.Engagement = p.Engagement". All three are needed, as the same project code can occur under
    // several clients.
    QStringList parts;
    for (const char* key : {"Project", "ClientID", "Engagement"}) {
        const QString column = QString::fromLatin1(key);
        parts << qualified(left, column) + QStringLiteral(" = ") + qualified(right, column);
    }
    return parts.join(QStringLiteral(" AND "));
}

QString notNull(const QString& alias, std::initializer_list<const char*> columns) {
    QStringList parts;
    for (const char* column : columns)
        parts << qualified(alias, QString::fromLatin1(column)) + QStringLiteral(" IS NOT NULL");
    return parts.join(QStringLiteral(" AND "));
}

}  // namespace

// The firm is addressed in three ways that must agree: firmKey finds its settings, firmPosition
// its entry in the list of last runs, and firmId its row in the FIRM table.
ExportSelection::ExportSelection(lw::TmdnConnection& connection, const FirmSettingsStore& settings,
                                 QString firmKey, int firmPosition, lw::FirmOptions options,
                                 QString firmId, std::function<void(const QString&)> logWarning)
    : m_connection(connection),
      m_settings(settings),
      m_firmKey(std::move(firmKey)),
      m_firmPosition(firmPosition),
      m_options(options),
      m_firmId(std::move(firmId)),
      m_logWarning(std::move(logWarning)) {}

// Each name here needs a branch in BuildSelection(), which throws for a name it does not know.
QStringList ExportSelection::exportTables() {
    return {QStringLiteral("client"), QStringLiteral("contact"), QStringLiteral("firm"),
            QStringLiteral("group"),  QStringLiteral("periods"), QStringLiteral("project"),
            QStringLiteral("staff"),  QStringLiteral("task"),    QStringLiteral("workcode")};
}

bool ExportSelection::tableExists(const QString& name) const {
    return m_connection.tableDef(name) != nullptr;
}

const lw::TableDef* ExportSelection::sourceTable(const QString& name) const {
    return m_connection.tableDef(name);
}

// Only the word TRUE, in any letter case, switches a flag on; any other text, such as "1" or
// "yes", counts as off.
bool ExportSelection::flagOn(FirmSection section) const {
    return m_settings.GetFirmEntry(m_firmKey, section)
               .compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

SelectionFilter ExportSelection::filter(FirmSection active, FirmSection useList, FirmSection list,
                                        FirmSection lo, FirmSection hi) const {
    SelectionFilter f;
    f.active = flagOn(active);
    f.useList = flagOn(useList);
    f.list = m_settings.GetFirmEntry(m_firmKey, list);
    f.lo = m_settings.GetFirmEntry(m_firmKey, lo);
    f.hi = m_settings.GetFirmEntry(m_firmKey, hi);
    return f;
}

// Gives NEW when the override is set, otherwise this firm's stored entry in upper case, so that a
// stored "new" also equals kNew. A position outside the list gives an empty marker.
QString ExportSelection::lastSyncMarker() const {
    if (flagOn(FirmSection::IDCltActionOverride))
        return kNew;
    const QStringList& entries = m_settings.entries(FirmSection::IDLastSynch);
    if (m_firmPosition < 0 || m_firmPosition >= entries.size())
        return QString();
    return entryValue(entries[m_firmPosition]).trimmed().toUpper();
}

// Sends only changed clients when both refresh flags agree and the marker is a readable number;
// otherwise it sends all. For a marker of 45000.5 the overlap of 3 days gives 44997.5, and date()
// drops the half day, so LastUpdate is compared with midnight at the start of that day.
SqlCondition ExportSelection::clientSelection(const QString& alias) {
    ConditionList where;
    // Read once and then reused, so the client and contact selections of a run compare against the
    // same local flag.
    if (!m_localRefreshFlag)
        ReadLocalRefreshFlag();
    const QString marker = lastSyncMarker();
    QDate since;
    if (m_serverRefreshFlag == *m_localRefreshFlag && marker != kNew) {
        // A marker that is no number leaves no date to count from; sending all clients is
        // the one answer that cannot leave the server without a client it should have.
        if (const std::optional<double> serial = serialFromText(marker))
            since = fromSerial(*serial - kIncrementalOverlapDays).date();
        if (!since.isValid())
            qCWarning(lcExportSelection)
                << "unreadable last synchronisation" << marker << "- sending all clients";
    }
    // The action is set anew on each call. The contact selection goes through here as well and
    // must come to the same result as the client selection, or contacts would be sent for clients
    // that are not.
    if (since.isValid()) {
        m_clientAction = kAdd;
        const lw::TableDef* client = sourceTable(QStringLiteral("CLIENT"));
        const lw::ColumnDef* lastUpdate =
            client ? client->column(QStringLiteral("LastUpdate")) : nullptr;
        // toStorage() needs the column's type to write the date in the form the column holds.
        // Without a dictionary entry it is taken to be a timestamp.
        const lw::ColumnDef def =
            lastUpdate ? *lastUpdate
                       : lw::ColumnDef{QStringLiteral("LastUpdate"), lw::LogicalType::Timestamp};
        where.add(qualified(alias, QStringLiteral("LastUpdate")) + QStringLiteral(" >= ?"),
                  {lw::toStorage(def, QDateTime(since, QTime(0, 0)))});
    } else {
        m_clientAction = kNew;
    }
    where.add(notNull(alias, {"ClientID", "Engagement"}));
    if (!flagOn(FirmSection::IDIncDroppedClients))
        where.add(qualified(alias, QStringLiteral("DroppedDate")) + QStringLiteral(" IS NULL"));
    return where.conjunction();
}

// The conditions shared by the project and task selections. `p` is the alias of PROJECT; `t` is
// that of TASK, or empty when the statement does not join it. Widening refers to the task's
// project code, so it needs a `t`.
SqlCondition ExportSelection::projectConditions(const QString& p, const QString& t,
                                                bool widenEmployeeFilter) const {
    using enum FirmSection;
    ConditionList where;
    where.add(notNull(p, {"ClientID", "Engagement", "Project"}));
    where.add(qualified(p, QStringLiteral("ClientID")) + QStringLiteral(" <> ?"),
              {kTemplateClient});
    where.add(qualified(p, QStringLiteral("Engagement")) + QStringLiteral(" <> ?"),
              {kTemplateEngagement});
    // In SQL a comparison with NULL is not true, so "<> 'T'" alone would drop projects whose
    // Completed was never filled in. The IS NULL part keeps them.
    if (!flagOn(IDIncClosedProjects)) {
        const QString completed = qualified(p, QStringLiteral("Completed"));
        where.add(u'(' + completed + QStringLiteral(" IS NULL OR ") + completed +
                      QStringLiteral(" <> ?)"),
                  {kTrueText});
    }

    const SelectionFilter employees =
        filter(IDProjForSelEmpActive, IDProjForSelEmpUseList, IDProjForSelEmpList,
               IDProjForSelEmpRng1, IDProjForSelEmpRng2);
    QStringList employeeColumns{qualified(p, QStringLiteral("InCharge")),
                                qualified(p, QStringLiteral("TeamLeader"))};
    // Naming t.EmpID without the join would make the statement fail, so the column is added only
    // when there is a task alias.
    if (m_options.tasksInUse() && !t.isEmpty())
        employeeColumns << qualified(t, QStringLiteral("EmpID"));
    // Empty when the employee filter is off or blank. Widening must be skipped then: everything
    // passes already, and the subquery would end in a WHERE without a condition.
    SqlCondition byEmployee = employees.condition(employeeColumns);
    if (widenEmployeeFilter && !byEmployee.isEmpty()) {
        // A task also goes out when its project code belongs to any project with a task
        // assigned to a selected employee: the web users must see the tasks beside theirs.
        const SqlCondition assigned = employees.condition({QStringLiteral("wt.EmpID")});
        // The subquery has its own aliases wt and wp so that it cannot be confused with the outer
        // t and p. The outer match is on the project code alone, so a task of another client with
        // the same code passes this filter too.
        byEmployee.text = u'(' + byEmployee.text + QStringLiteral(" OR ") +
                          qualified(t, QStringLiteral("Project")) +
                          QStringLiteral(" IN (SELECT wp.Project FROM ") + table("PROJECT") +
                          QStringLiteral(" wp INNER JOIN ") + table("TASK") +
                          QStringLiteral(" wt ON ") + projectJoin("wt", "wp") +
                          QStringLiteral(" WHERE ") + assigned.text + QStringLiteral("))");
        // These values go last because the subquery's placeholders follow those of the direct
        // comparison.
        byEmployee.params << assigned.params;
    }
    where.add(byEmployee);
    where.add(filter(IDProjForSelCltActive, IDProjForSelCltUseList, IDProjForSelCltList,
                     IDProjForSelCltRng1, IDProjForSelCltRng2)
                  .condition({qualified(p, QStringLiteral("ClientID"))}));
    where.add(filter(IDSelProjActive, IDSelProjUseList, IDSelProjList, IDSelProjRng1, IDSelProjRng2)
                  .condition({qualified(p, QStringLiteral("Project"))}));
    return where.conjunction();
}

// Builds the statement up to and including the table and its alias, so that the caller can append
// joins and then the WHERE clause. With `distinct`, equal result rows are merged into one.
ExportQuery ExportSelection::columnsQuery(const QString& name, const QString& alias,
                                          bool distinct) const {
    ExportQuery q;
    q.table = name;
    const lw::TableDef* def = sourceTable(name);
    QStringList select;
    // Each pass adds one entry to the SELECT list and one to q.columns. The two must stay the same
    // length and order, since the result columns are described by position.
    for (const ExportColumnDef& listed : exportColumnDefs(name)) {
        const QString source = qualified(alias, listed.name);
        // With the alias "c", "EMail/50" becomes "substr(c.EMail, 1, 50) AS EMail" and Phone
        // becomes "c.Phone AS Phone". The AS keeps the plain column name in the result.
        if (listed.firstChars > 0)
            select << QStringLiteral("substr(%1, 1, %2) AS %3")
                          .arg(source, QString::number(listed.firstChars), listed.name);
        else
            select << (alias.isEmpty() ? source : source + QStringLiteral(" AS ") + listed.name);
        const lw::ColumnDef* column = def ? def->column(listed.name) : nullptr;
        // A column the dictionary lacks makes the statement fail when it is opened, and
        // that failure is what the run reports; the type here is never used then.
        q.columns.append(
            {listed.name.toLower(),
             column ? *column : lw::ColumnDef{listed.name, lw::LogicalType::Character}});
    }
    q.sql = (distinct ? QStringLiteral("SELECT DISTINCT ") : QStringLiteral("SELECT ")) +
            select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + table(name) +
            (alias.isEmpty() ? QString() : u' ' + alias);
    return q;
}

ExportQuery ExportSelection::wholeTableQuery(const QString& name) const {
    ExportQuery q;
    q.table = name;
    // The dictionary's columns by name: a server's table also holds its row identifier,
    // which is no part of the file.
    QStringList select;
    if (const lw::TableDef* def = sourceTable(name))
        for (const lw::ColumnDef& column : def->columns) {
            // These names come from the dictionary and not from a fixed list, so they are quoted
            // in case one is a reserved word.
            select << lw::quoteIdentifier(column.name);
            q.columns.append({column.name.toLower(), column});
        }
    q.sql = QStringLiteral("SELECT ") +
            (select.isEmpty() ? QStringLiteral("*") : select.join(QStringLiteral(", "))) +
            QStringLiteral(" FROM ") + table(name);
    return q;
}

// The name may come in any letter case. The client and contact branches also set m_clientAction;
// the others leave it alone.
ExportQuery ExportSelection::BuildSelection(const QString& tableName) {
    const QString name = tableName.toLower();
    ExportQuery q;
    ConditionList where;
    if (name == QLatin1String("client")) {
        q = columnsQuery(name, {});
        where.add(clientSelection({}));
    } else if (name == QLatin1String("contact")) {
        // The inner join ties contacts to the client selection: the conditions apply to cl, so a
        // contact goes out only when its client is selected. A contact changed on its own does not
        // go out in an incremental run unless its client's LastUpdate is recent too.
        q = columnsQuery(name, QStringLiteral("c"));
        q.sql += QStringLiteral(" INNER JOIN ") + table("CLIENT") +
                 QStringLiteral(" cl ON cl.ClientID = c.ClientID AND cl.Engagement = c.Engagement");
        where.add(notNull(QStringLiteral("c"),
                          {"ClientID", "Engagement", "PrimaryContact", "ReferenceNumber"}));
        where.add(clientSelection(QStringLiteral("cl")));
    } else if (name == QLatin1String("firm")) {
        q = columnsQuery(name, {});
    } else if (name == QLatin1String("group")) {
        q = wholeTableQuery(name);
        where.add(notNull({}, {"GroupID"}));
    } else if (name == QLatin1String("periods")) {
        q = wholeTableQuery(name);
        where.add(notNull({}, {"PeriodNum"}));
    } else if (name == QLatin1String("project")) {
        // A project with several tasks appears once per task through the join. Without a
        // TASK table the projects still go out, filtered on their own columns.
        const bool withTasks = tableExists(QStringLiteral("TASK"));
        // A project with three tasks gives three joined rows with the same project columns, which
        // DISTINCT reduces to one. The left join keeps projects that have no task.
        q = columnsQuery(name, QStringLiteral("p"), withTasks);
        if (withTasks)
            q.sql += QStringLiteral(" LEFT JOIN ") + table("TASK") + QStringLiteral(" t ON ") +
                     projectJoin("t", "p");
        where.add(projectConditions(QStringLiteral("p"),
                                    withTasks ? QStringLiteral("t") : QString(), false));
    } else if (name == QLatin1String("staff")) {
        q = columnsQuery(name, {});
        where.add(notNull({}, {"Inactive", "EmpID"}) + QStringLiteral(" AND Inactive <> ?"),
                  {kTrueText});
    } else if (name == QLatin1String("task")) {
        q = columnsQuery(name, QStringLiteral("t"));
        // The left join alone would keep tasks without a project. The condition p.Project =
        // t.Project below removes them, because p.Project is NULL there.
        q.sql += QStringLiteral(" LEFT JOIN ") + table("PROJECT") + QStringLiteral(" p ON ") +
                 projectJoin("p", "t");
        if (!m_options.projectsInUse()) {
            // The file still goes out, empty, so the web side drops the tasks it had.
            where.add(QStringLiteral("1 = 0"));
        } else {
            where.add(
                notNull(QStringLiteral("t"), {"ClientID", "Engagement", "Project", "TaskID"}));
            where.add(QStringLiteral("t.ClientID <> ?"), {kTemplateClient});
            where.add(QStringLiteral("t.Engagement <> ?"), {kTemplateEngagement});
            where.add(QStringLiteral("p.Project = t.Project"));
            where.add(projectConditions(QStringLiteral("p"), QStringLiteral("t"), true));
        }
    } else if (name == QLatin1String("workcode")) {
        q = wholeTableQuery(name);
        where.add(notNull({}, {"WorkCode"}));
    } else {
        throw std::invalid_argument("not an exported table: " + tableName.toStdString());
    }
    // The WHERE clause must come last, after all joins. The only placeholders are in it, so its
    // values are the complete list; a join with a placeholder would need its value in front of
    // these.
    q.sql += where.whereClause();
    q.params = where.params();
    return q;
}

// Resets the query before use, clearing its filter so that one left from earlier use cannot hide
// rows. A database error is passed on as ExportQueryError with the statement attached; that text
// shows placeholders, not the bound values.
void ExportSelection::OpenExportQuery(const ExportQuery& selection, lw::TmdnQuery& query) {
    query.close();
    query.setConnection(&m_connection);
    query.setFilter(QString());
    query.setSql(selection.sql);
    query.setParams(selection.params);
    try {
        query.open();
    } catch (const lw::DatabaseError& e) {
        throw ExportQueryError(QStringLiteral("Error Query ForRecordsToUpdate: ") + e.message() +
                               QStringLiteral("; ") + selection.sql);
    }
}

// Each condition is the opposite of the NOT NULL list in the matching branch of BuildSelection(),
// and the two must change together. A contact without a PrimaryContact, for example, is left out
// there and counted here. "firm" has no such condition and gives 0.
int ExportSelection::CountInvalidRows(const QString& tableName) {
    static const QHash<QString, QString> invalid{
        {QStringLiteral("client"), QStringLiteral("ClientID IS NULL OR Engagement IS NULL")},
        {QStringLiteral("contact"),
         QStringLiteral("ClientID IS NULL OR Engagement IS NULL OR PrimaryContact IS NULL OR "
                        "ReferenceNumber IS NULL")},
        {QStringLiteral("group"), QStringLiteral("GROUPID IS NULL")},
        {QStringLiteral("periods"), QStringLiteral("PeriodNum IS NULL")},
        {QStringLiteral("project"),
         QStringLiteral("ClientID IS NULL OR Engagement IS NULL OR Project IS NULL")},
        {QStringLiteral("staff"), QStringLiteral("Inactive IS NULL OR EmpID IS NULL")},
        {QStringLiteral("task"),
         QStringLiteral("ClientID IS NULL OR Engagement IS NULL OR Project IS NULL OR "
                        "TaskID IS NULL")},
        {QStringLiteral("workcode"), QStringLiteral("WorkCode IS NULL")},
    };
    const QString name = tableName.toLower();
    const auto condition = invalid.constFind(name);
    if (condition == invalid.constEnd())
        return 0;
    // The count only informs, so a failure is logged and does not stop the export. A result of 0
    // can therefore also mean that counting failed.
    int count = 0;
    try {
        count = lw::TmdnQuery::scalar(&m_connection, QStringLiteral("SELECT count(*) FROM ") +
                                                         table(name) + QStringLiteral(" WHERE ") +
                                                         *condition)
                    .toInt();
    } catch (const std::exception& e) {
        qCInfo(lcExportSelection) << "counting invalid rows of" << name << "failed:" << e.what();
        return 0;
    }
    if (count > 0 && m_logWarning)
        m_logWarning(QString::number(count) + QStringLiteral(" record(s) with invalid data in ") +
                     name.toUpper());
    return count;
}

// Reads the flag from this firm's row on each call and replaces the remembered value, whereas
// clientSelection() calls it only when nothing is remembered yet.
QString ExportSelection::ReadLocalRefreshFlag() {
    QString flag;
    try {
        flag = lw::TmdnQuery::scalar(&m_connection,
                                     QStringLiteral("SELECT ClientRefreshFlag FROM ") +
                                         table("FIRM") + QStringLiteral(" WHERE FirmID = ?"),
                                     {m_firmId})
                   .toString();
    } catch (const lw::DatabaseError& e) {
        // Treated like a missing firm row: the comparison with the server's flag decides.
        qCWarning(lcExportSelection) << "reading the local refresh flag failed:" << e.message();
    }
    // Stored even after a failed read, as an empty flag, so clientSelection() does not try again.
    // An empty flag differs from any non-empty server flag, which makes all clients go out.
    m_localRefreshFlag = flag;
    return flag;
}

// Runs the real project selection, so the count follows the same filters and the same DISTINCT as
// the export. Like OpenExportQuery(), it throws ExportQueryError when the statement fails.
int ExportSelection::CountSelectedProjects() {
    lw::TmdnQuery query(&m_connection);
    OpenExportQuery(BuildSelection(QStringLiteral("project")), query);
    return query.recordCount();
}

}  // namespace orva::sync
