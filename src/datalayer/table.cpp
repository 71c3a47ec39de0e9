/*
 * Gives a record-at-a-time view of one database table: a current row known by its row identifier,
 * a buffer with its values in storage form, and fields that convert between that buffer and typed
 * values. Positioning queries fetch only an identifier, and positionOn then reads the row. The
 * full list of identifiers is read when next, recNo or deleteRecord needs it and dropped when the
 * order, filter or data change through this object. edit opens a write on the connection that post
 * or deleteRecord commits and cancel rolls back; an insert opens its write only inside post.
 */
#include "datalayer/table.h"

#include "datalayer/datadir.h"
#include "datalayer/dberror.h"
#include "datalayer/dictinfo.h"
#include "datalayer/lockwait.h"
#include "datalayer/statementcache.h"
#include "datalayer/valuerange.h"

#include <QSqlError>
#include <cmath>

namespace orva::lw {

namespace {
// Takes a semicolon list apart, dropping blanks and empty entries: "NAME; CITY;;" gives NAME and
// CITY.
QStringList splitFields(const QString& fields) {
    QStringList out;
    for (const QString& f : fields.split(u';', Qt::SkipEmptyParts))
        if (!f.trimmed().isEmpty())
            out << f.trimmed();
    return out;
}

// The connection's prepared statement for `sql`, run with `params`.
CachedStatement execOrThrow(TmdnConnection* connection, const QString& sql,
                            const QVariantList& params) {
    // The optional lets the loan be created inside the try block and used after it, as a
    // CachedStatement can be neither default-constructed nor assigned. Only a failed prepare gets
    // the SQL text added to its message. The caller receives the loan itself, and the statement
    // stays lent until that object is destroyed.
    std::optional<CachedStatement> q;
    try {
        q.emplace(connection->statements().statement(sql));
    } catch (DatabaseError& error) {
        error.setMessage(error.message() + QStringLiteral(": ") + sql);
        throw;
    }
    if (!q->exec(params))
        throw DatabaseError::fromSql(q->query().lastError());
    return std::move(*q);
}

const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");

}  // namespace

// ---- TmdnField ---------------------------------------------------------------------

QVariant TmdnField::value() const {
    // On a closed table the buffer is empty, so a field that is still held by a caller reads as
    // null instead of reaching past the end.
    if (!m_table->active() || m_index >= m_table->m_buffer.size())
        return QVariant();
    return fromStorage(m_def, m_table->m_buffer[m_index]);
}

bool TmdnField::isNull() const {
    return value().isNull();
}

// Converts by the type the value has after fromStorage, not by the column definition. Null gives
// an empty string, a date such as 5 March 2024 gives "03/05/2024", and a double keeps up to 15
// significant digits.
QString TmdnField::asString() const {
    const QVariant v = value();
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            return {};
        case QMetaType::QDate:
            return v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
        case QMetaType::QDateTime:
            return v.toDateTime().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case QMetaType::QByteArray:
            return QString::fromLatin1(v.toByteArray());
        case QMetaType::Double:
            return QString::number(v.toDouble(), 'g', 15);
        default:
            return v.toString();
    }
}

qint64 TmdnField::asInteger() const {
    const QVariant v = value();
    bool ok = false;
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return v.toLongLong();
        case QMetaType::Double:
            // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
            return std::llround(v.toDouble());
        case QMetaType::Bool:
            return v.toBool() ? 1 : 0;
        case QMetaType::QString: {
            const qint64 n = v.toString().trimmed().toLongLong(&ok);
            // Text that is not a whole number counts as 0, so " 42 " gives 42 but "4.2" gives 0.
            return ok ? n : 0;
        }
        default:
            return 0;
    }
}

// Numbers and numeric text convert; null, booleans, dates and unreadable text give 0.0.
double TmdnField::asFloat() const {
    const QVariant v = value();
    bool ok = false;
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
            return v.toDouble();
        case QMetaType::QString: {
            const double d = v.toString().trimmed().toDouble(&ok);
            return ok ? d : 0.0;
        }
        default:
            return 0.0;
    }
}

QDate TmdnField::asDate() const {
    const QVariant v = value();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return {};
}

QDateTime TmdnField::asDateTime() const {
    const QVariant v = value();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // A plain date becomes midnight at the start of that day.
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return {};
}

// Text is true only as T, Y or TRUE in either case, with blanks around it ignored; the text "1" is
// false, while the integer 1 is true. Null is false.
bool TmdnField::asBoolean() const {
    const QVariant v = value();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toUpper();
        return s == QStringLiteral("T") || s == QStringLiteral("Y") || s == QStringLiteral("TRUE");
    }
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toLongLong() != 0;
    return false;
}

QByteArray TmdnField::asBytes() const {
    const QVariant v = value();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return {};
}

void TmdnField::setValue(const QVariant& value) {
    // The state is checked before the buffer is touched, and a value that does not fit leaves both
    // the buffer and the changed mark as they were.
    m_table->requireEditing();
    if (!valueFitsColumn(m_def, value))
        throw DatabaseError(err::kGeneral,
                            QStringLiteral("The value %1 does not fit %2.%3.")
                                .arg(value.toString(), m_table->tableName(), m_def.name));
    m_table->m_buffer[m_index] = toStorage(m_def, value);
    // post writes only marked columns in an UPDATE, so a column nobody set keeps what the database
    // holds. Setting the same value again marks it as well.
    m_table->m_changed[m_index] = true;
}

// ---- TmdnTable ---------------------------------------------------------------------

TmdnTable::TmdnTable(TmdnConnection* connection) : m_connection(connection) {}

TmdnTable::~TmdnTable() {
    // Closing can roll back an edit and read a row, both of which may raise an error; one that
    // left a destructor would end the program.
    try {
        close();
    } catch (...) {
    }
}

void TmdnTable::setConnection(TmdnConnection* connection) {
    // Closes while the old connection is still set, because an open edit has to be rolled back and
    // an exclusive hold released on the connection that gave them.
    close();
    m_connection = connection;
}

void TmdnTable::setTableName(const QString& name) {
    close();
    m_tableName = name;
}

// An empty name means the primary index, unless openTable has found that the table has none; then
// it means the natural order. On an open table the index is looked up at once and the cursor goes
// to the first record of the new order; on a closed one the name is only kept for openTable to
// resolve.
void TmdnTable::setIndexName(const QString& name) {
    QString wanted = name.trimmed();
    if (wanted.isEmpty() && m_hasPrimaryKey)
        wanted = QStringLiteral("PRIMARY");
    if (!m_indexByFields && wanted == m_indexName)
        return;
    m_indexName = wanted;
    m_indexByFields = false;
    if (active()) {
        if (wanted.isEmpty()) {
            m_indexFields.clear();
        } else {
            const IndexDef* ix = m_def.index(wanted);
            if (!ix)
                throw DatabaseError(
                    err::kIndexNotFound,
                    QStringLiteral("Index %1 not found in %2.").arg(wanted, m_tableName));
            m_indexFields = ix->fields;
        }
        m_order.reset();
        first();
    }
}

// Orders by the given columns whether or not an index covers them, and findKey then searches by
// these same columns. It replaces an order set by index name. The columns are checked here only
// while the table is open.
void TmdnTable::setIndexFieldNames(const QString& fields) {
    m_indexByFields = true;
    m_indexName.clear();
    m_indexFields = fields;
    if (active()) {
        for (const QString& f : splitFields(fields))
            if (!m_def.column(f))
                throw DatabaseError(
                    err::kFieldNotFound,
                    QStringLiteral("Column %1 not found in %2.").arg(f, m_tableName));
        m_order.reset();
        first();
    }
}

QString TmdnTable::indexFieldNames() const {
    return m_indexFields;
}

// Text and parameters are replaced together, since the filter's placeholders take their values by
// position. While filtering is off they are only kept; while it is on, the row list is dropped and
// the cursor moves to the first record let through.
void TmdnTable::setFilter(const QString& condition, const QVariantList& params) {
    QString text = condition;
    text.replace(QStringLiteral("''"), QStringLiteral("NULL"));
    m_filter = text;
    m_filterParams = params;
    if (active() && m_filtered) {
        m_order.reset();
        first();
    }
}

void TmdnTable::setFiltered(bool on) {
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (active()) {
        m_order.reset();
        first();
    }
}

void TmdnTable::setActive(bool activeNow) {
    if (activeNow)
        open();
    else
        close();
}

void TmdnTable::open() {
    if (active())
        return;
    try {
        openTable();
    } catch (DatabaseError& e) {
        // The handler can take care of the error itself: when it returns true, open ends without
        // raising, so a caller cannot conclude from a normal return that the table is open.
        if (FilterAdsError(e, QString()))
            return;
        throw;
    }
}

void TmdnTable::openTable() {
    if (!m_connection)
        throw DatabaseError(err::kGeneral,
                            QStringLiteral("No connection for table %1.").arg(m_tableName));
    m_connection->setConnected(true);
    const TableDef* def = m_connection->tableDef(m_tableName);
    if (!def)
        throw DatabaseError(
            err::kTableNotFound,
            QStringLiteral("Table %1 not found in the data dictionary.").arg(m_tableName));
    // The table works on its own copy of the definition. The row query and the quoted names are
    // derived from it and must be rebuilt with it, as the column positions in the buffer, the
    // fields and the SELECT list have to agree.
    m_def = *def;
    m_rowSql.clear();
    m_quotedColumns.clear();
    for (const ColumnDef& c : m_def.columns) m_quotedColumns << quoteIdentifier(c.name);
    if (m_exclusiveWanted) {
        if (!m_connection->acquireExclusive())
            throw DatabaseError(err::kExclusiveUnavailable,
                                QStringLiteral("Table %1 is in use by another user and cannot be "
                                               "opened exclusively.")
                                    .arg(m_tableName));
        m_heldExclusive = true;
    }
    if (!m_indexByFields) {
        if (m_hasPrimaryKey && m_indexName.isEmpty())
            m_indexName = QStringLiteral("PRIMARY");
        if (m_indexName.isEmpty()) {
            m_indexFields.clear();
        } else if (const IndexDef* ix = m_def.index(m_indexName)) {
            m_indexFields = ix->fields;
        } else if (m_indexName.toUpper() == QStringLiteral("PRIMARY")) {
            // Tables without a primary index open in their natural order from now on.
            m_hasPrimaryKey = false;
            m_indexName.clear();
            m_indexFields.clear();
        } else {
            // The exclusive hold was taken before the index was looked up, so it has to be given
            // back here: close does nothing for a table that never became active.
            if (m_heldExclusive)
                m_connection->releaseExclusive();
            m_heldExclusive = false;
            throw DatabaseError(
                err::kIndexNotFound,
                QStringLiteral("Index %1 not found in %2.").arg(m_indexName, m_tableName));
        }
    }
    // Each field holds its column's position in the buffer. Refilling the list means that pointers
    // and references from findField or fieldByName do not survive a reopening.
    m_fields.clear();
    for (int i = 0; i < m_def.columns.size(); ++i)
        m_fields.append(TmdnField(this, i, m_def.columns[i]));
    // The state is set before first, which refuses to run on a table that is not open.
    m_state = DataSetState::Browse;
    m_order.reset();
    first();
    afterOpen();
}

void TmdnTable::close() {
    if (!active())
        return;
    // An unfinished edit still has its write open; cancel rolls that back before the state and the
    // position are cleared.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        cancel();
    if (m_heldExclusive && m_connection)
        m_connection->releaseExclusive();
    m_heldExclusive = false;
    m_state = DataSetState::Inactive;
    m_buffer.clear();
    m_changed.clear();
    m_rowid.reset();
    m_order.reset();
    m_eof = true;
}

void TmdnTable::requireActive() const {
    if (!active())
        throw DatabaseError(err::kGeneral,
                            QStringLiteral("Table %1 is not open.").arg(m_tableName));
}

void TmdnTable::requireEditing() const {
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw DatabaseError(err::kGeneral, kNotEditing);
}

QString TmdnTable::rowId() const {
    return m_connection->dialect().rowId();
}

// Puts the row identifier after the index columns as a tie-breaker. Without it, rows with equal
// keys could come in a different order from one query to the next, and the record found by first
// need not be the head of the list that loadOrder reads.
QString TmdnTable::orderBy() const {
    QStringList parts;
    const QString nullsFirst = m_connection->dialect().nullsFirst();
    for (const QString& f : splitFields(m_indexFields)) parts << quoteIdentifier(f) + nullsFirst;
    parts << rowId();
    return parts.join(QStringLiteral(", "));
}

QString TmdnTable::whereClause(QVariantList* params) const {
    if (!m_filtered || m_filter.trimmed().isEmpty())
        return {};
    *params << m_filterParams;
    // The parentheses keep an OR inside the filter from escaping the conditions it is joined to: K
    // = ? AND (A OR B). Its values go after those already in the list, so callers must place this
    // text after their own placeholders.
    return QStringLiteral("(") + m_filter + QStringLiteral(")");
}

void TmdnTable::clearBuffer() {
    m_buffer = QVariantList(m_def.columns.size());
    m_changed = QList<bool>(m_def.columns.size(), false);
}

// Fills the buffer from the row with this identifier and clears all changed marks. False means
// that the row is gone, and the buffer is then all nulls. With forEdit the read also takes the
// backend's record lock, under the connection's brief wait for records.
bool TmdnTable::loadRow(qint64 rowid, bool forEdit) {
    // Built once per opening. The SELECT names the columns in definition order, which lets the
    // loop below copy them by position.
    if (m_rowSql.isEmpty())
        m_rowSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                       .arg(m_quotedColumns.join(QStringLiteral(", ")), quoteIdentifier(m_def.name),
                            rowId());
    const auto read = [&] {
        return execOrThrow(m_connection,
                           forEdit ? m_rowSql + m_connection->dialect().forUpdate() : m_rowSql,
                           {rowid});
    };
    std::optional<CachedStatement> q;
    if (forEdit) {
        m_connection->waitBrieflyForRecords(true);
        try {
            q.emplace(read());
        } catch (DatabaseError& e) {
            if (e.errorNumber() == err::kRecordLocked)
                e.setMessage(QStringLiteral("The record is locked by another user."));
            throw;
        }
        m_connection->waitBrieflyForRecords(false);
    } else {
        q.emplace(read());
    }
    clearBuffer();
    if (!(*q)->next())
        return false;
    for (int i = 0; i < m_def.columns.size(); ++i) m_buffer[i] = (*q)->value(i);
    return true;
}

// The row is read by its identifier alone, without the filter, so a record that was just posted
// stays current even if the filter now hides it. No identifier, or one whose row is gone, leaves
// an empty buffer and the end-of-table mark.
void TmdnTable::positionOn(std::optional<qint64> rowid) {
    m_rowid = rowid;
    if (rowid && loadRow(*rowid)) {
        m_eof = false;
    } else {
        m_rowid.reset();
        clearBuffer();
        m_eof = true;
    }
}

// The rows the filter lets through, in the index's order, then `tail`.
CachedStatement TmdnTable::orderedRowids(const QString& tail) {
    QVariantList params;
    const QString where = whereClause(&params);
    // All parts go in through a single arg call, so a "%1" inside the filter text is not taken for
    // a placeholder.
    return execOrThrow(m_connection,
                       QStringLiteral("SELECT %4 FROM %1 %2 ORDER BY %3%5")
                           .arg(quoteIdentifier(m_def.name),
                                where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where,
                                orderBy(), rowId(), tail),
                       params);
}

// Reads the identifiers of all rows in order, once, and keeps them until something resets the
// list. Until then, rows that other sessions add or remove do not change the sequence that next
// and recNo follow.
void TmdnTable::loadOrder() {
    if (m_order)
        return;
    CachedStatement q = orderedRowids(QString());
    QList<qint64> order;
    while (q->next()) order << q->value(0).toLongLong();
    m_order = std::move(order);
}

void TmdnTable::first() {
    requireActive();
    // Asks for one row only, so opening or reordering a large table does not read its whole list
    // of identifiers.
    CachedStatement q = orderedRowids(QStringLiteral(" LIMIT 1"));
    positionOn(q->next() ? std::optional<qint64>(q->value(0).toLongLong()) : std::nullopt);
}

void TmdnTable::next() {
    requireActive();
    if (!m_rowid) {
        m_eof = true;
        return;
    }
    loadOrder();
    // A current record that is not in the list, for example one the filter no longer lets through,
    // ends the walk like the last record does.
    const qsizetype at = m_order->indexOf(*m_rowid);
    if (at < 0 || at + 1 >= m_order->size()) {
        m_eof = true;  // stays on the last record
        return;
    }
    positionOn(m_order->at(at + 1));
}

bool TmdnTable::isEmpty() {
    requireActive();
    return recordCount() == 0;
}

// Finds the first record, in the current order and within the filter, whose columns equal the
// values exactly, whatever their own collation. With no column names, or fewer values than names,
// it returns false. When nothing matches, the current record stays where it was.
bool TmdnTable::locate(const QString& fields, const QVariantList& values) {
    requireActive();
    const QStringList names = splitFields(fields);
    if (names.isEmpty() || values.size() < names.size())
        return false;
    QStringList conds;
    QVariantList params;
    keyConditions(names, values, m_connection->dialect().exactCollation(), &conds, &params);
    const QString where = whereClause(&params);
    if (!where.isEmpty())
        conds << where;
    CachedStatement q =
        execOrThrow(m_connection,
                    QStringLiteral("SELECT %4 FROM %1 WHERE %2 ORDER BY %3 LIMIT 1")
                        .arg(quoteIdentifier(m_def.name), conds.join(QStringLiteral(" AND ")),
                             orderBy(), rowId()),
                    params);
    if (!q->next())
        return false;
    positionOn(q->value(0).toLongLong());
    return true;
}

bool TmdnTable::findKey(const QVariantList& values) {
    requireActive();
    const QStringList keyFields = splitFields(m_indexFields);
    if (keyFields.isEmpty())
        throw DatabaseError(
            err::kIndexNotFound,
            QStringLiteral("Table %1 has no index for a key search.").arg(m_tableName));
    // Fewer values than key columns search by the leading ones: with the key ACCT;DATE and the
    // single value 1200, the first record of 1200 in date order is found. Surplus values are
    // ignored, and with no values at all the first record matches.
    const int n = static_cast<int>(std::min<qsizetype>(values.size(), keyFields.size()));
    // A key search follows the index's own comparison (case-insensitive columns match
    // without regard to case), unlike locate.
    QStringList conds;
    QVariantList params;
    keyConditions(keyFields.mid(0, n), values, QString(), &conds, &params);
    const QString where = whereClause(&params);
    if (!where.isEmpty())
        conds << where;
    CachedStatement q = execOrThrow(
        m_connection,
        QStringLiteral("SELECT %4 FROM %1 %2 ORDER BY %3 LIMIT 1")
            .arg(quoteIdentifier(m_def.name),
                 conds.isEmpty() ? QString()
                                 : QStringLiteral("WHERE ") + conds.join(QStringLiteral(" AND ")),
                 orderBy(), rowId()),
        params);
    if (!q->next())
        return false;
    positionOn(q->value(0).toLongLong());
    return true;
}

// Appends one condition per field, and a parameter for each that has a value, in matching order.
// The values list must be at least as long as the fields; locate checks this and findKey shortens
// the key.
void TmdnTable::keyConditions(const QStringList& fields, const QVariantList& values,
                              const QString& collation, QStringList* conds,
                              QVariantList* params) const {
    for (int i = 0; i < fields.size(); ++i) {
        const ColumnDef* c = m_def.column(fields[i]);
        if (!c)
            throw DatabaseError(
                err::kFieldNotFound,
                QStringLiteral("Column %1 not found in %2.").arg(fields[i], m_tableName));
        // Converted to storage form first, so that it is compared in the form the rows hold. A
        // null needs IS NULL, because "= NULL" matches no row in SQL.
        const QVariant stored = toStorage(*c, values[i]);
        if (stored.isNull()) {
            *conds << quoteIdentifier(c->name) + QStringLiteral(" IS NULL");
        } else {
            *conds << quoteIdentifier(c->name) + QStringLiteral(" = ?") + collation;
            *params << stored;
        }
    }
}

int TmdnTable::recordCount() {
    requireActive();
    // A list already read answers without a query, and agrees with what next and recNo use.
    if (m_order)
        return static_cast<int>(m_order->size());
    QVariantList params;
    const QString where = whereClause(&params);
    CachedStatement q =
        execOrThrow(m_connection,
                    QStringLiteral("SELECT count(*) FROM %1 %2")
                        .arg(quoteIdentifier(m_def.name),
                             where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where),
                    params);
    return q->next() ? q->value(0).toInt() : 0;
}

int TmdnTable::recNo() {
    requireActive();
    if (!m_rowid)
        return 0;
    loadOrder();
    // Counts from 1. indexOf gives -1 for a record outside the list, which becomes 0, the same as
    // for no current record.
    return static_cast<int>(m_order->indexOf(*m_rowid)) + 1;
}

void TmdnTable::append() {
    requireActive();
    // A pending edit or insert is stored first; if that fails, the error leaves here and no new
    // record is begun. The current row identifier is kept, so that cancel can return to it.
    if (m_state != DataSetState::Browse)
        post();
    clearBuffer();
    m_state = DataSetState::Insert;
    afterInsert();
}

void TmdnTable::edit() {
    requireActive();
    // Returning here keeps it at one open write per edit, which a single post or cancel closes.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (!m_rowid)
        throw DatabaseError(
            err::kNoCurrentRecord,
            QStringLiteral("There is no current record in %1 to edit.").arg(m_tableName));
    // EditWithRetry reports this name when it gives up, so one left from an earlier attempt must
    // not remain.
    m_lockHolder.clear();
    // The write stays open after a successful edit, and the record's lock with it, until post,
    // cancel or deleteRecord ends it.
    m_connection->beginWrite(true);
    try {
        // Read the record again under the lock: another process may have changed it.
        if (!loadRow(*m_rowid, true))
            throw DatabaseError(
                err::kNoCurrentRecord,
                QStringLiteral("The record of %1 was deleted by another user.").arg(m_tableName));
    } catch (DatabaseError& e) {
        m_connection->rollbackWrite();
        if (e.errorNumber() == err::kRecordLocked) {
            // Asked only now: the failed read ended what the transaction could still do.
            m_lockHolder = m_connection->recordLockHolder(m_def.name, *m_rowid);
            // Without a known holder the general message from loadRow stands.
            if (!m_lockHolder.isEmpty())
                e.setMessage(QStringLiteral("The record is locked by %1.").arg(m_lockHolder));
        }
        throw;
    } catch (...) {
        m_connection->rollbackWrite();
        throw;
    }
    m_state = DataSetState::Edit;
}

void TmdnTable::post() {
    requireActive();
    if (m_state == DataSetState::Browse)
        return;
    if (m_state == DataSetState::Insert) {
        QStringList cols, marks;
        QVariantList params;
        for (int i = 0; i < m_def.columns.size(); ++i) {
            // Columns without a value are left out, so the database fills in their defaults. If
            // none has a value, the statement becomes DEFAULT VALUES, since an empty column list
            // is not valid SQL.
            if (m_buffer[i].isNull())
                continue;
            cols << m_quotedColumns[i];
            marks << QStringLiteral("?");
            params << m_connection->dialect().storable(m_buffer[i]);
        }
        const QString sql =
            cols.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_def.name))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoteIdentifier(m_def.name), cols.join(QStringLiteral(", ")),
                           marks.join(QStringLiteral(", ")));
        const SqlDialect& dialect = m_connection->dialect();
        // The write is opened only now, so a record that is being filled in after append holds no
        // write open.
        m_connection->beginWrite(false);
        qint64 rowid = 0;
        try {
            CachedStatement q = execOrThrow(m_connection, sql + dialect.returningRowId(), params);
            rowid = dialect.insertedRowId(q.query());
            m_connection->commitWrite();
        } catch (...) {
            m_connection->rollbackWrite();
            throw;  // the record stays in insert state; the caller cancels
        }
        // Set only after the commit: when the insert fails, the identifier is still that of the
        // record that was current before append, and cancel goes back there.
        m_rowid = rowid;
    } else {
        QStringList sets;
        QVariantList params;
        for (int i = 0; i < m_def.columns.size(); ++i) {
            if (!m_changed[i])
                continue;
            sets << m_quotedColumns[i] + QStringLiteral(" = ?");
            params << m_connection->dialect().storable(m_buffer[i]);
        }
        if (!sets.isEmpty()) {
            // With the transaction gone the update would be stored on its own.
            m_connection->requireLiveTransaction();
            // The identifier comes last because its placeholder in the WHERE follows those of the
            // SET list.
            params << *m_rowid;
            execOrThrow(
                m_connection,
                QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                    .arg(quoteIdentifier(m_def.name), sets.join(QStringLiteral(", ")), rowId()),
                params);
        }
        // Runs even when no column was changed, to close the write that edit opened.
        m_connection->commitWrite();
    }
    m_state = DataSetState::Browse;
    // The new values may move the record within the order or across the filter, so the list is
    // read anew when next needed. Reading the row again also brings in what the database itself
    // filled in.
    m_order.reset();
    positionOn(m_rowid);
}

void TmdnTable::cancel() {
    // Only an edit has a write open at this point; an insert has nothing to undo in the database.
    if (m_state == DataSetState::Edit)
        m_connection->rollbackWrite();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        m_state = DataSetState::Browse;
        m_order.reset();  // what the edit's level wrote is gone again
        positionOn(m_rowid);
    }
}

void TmdnTable::refresh() {
    requireActive();
    // Reading the row again during an edit or insert would overwrite the values not yet posted.
    if (m_state != DataSetState::Browse)
        return;
    m_order.reset();
    positionOn(m_rowid);
}

void TmdnTable::deleteRecord() {
    requireActive();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (!m_rowid)
        throw DatabaseError(
            err::kNoCurrentRecord,
            QStringLiteral("There is no current record in %1 to delete.").arg(m_tableName));
    // The neighbour has to be chosen before the delete, while the record still has a place in the
    // list. With the order 5, 8, 9, deleting 8 moves to 9 and deleting 9 moves to 8; deleting the
    // only record leaves the table without a current one.
    loadOrder();
    const qsizetype at = m_order->indexOf(*m_rowid);
    const std::optional<qint64> following = at >= 0 && at + 1 < m_order->size()
                                                ? std::optional<qint64>(m_order->at(at + 1))
                                            : at > 0 ? std::optional<qint64>(m_order->at(at - 1))
                                                     : std::nullopt;
    // During an edit the write and the record's lock are already held, so no second level is
    // opened; the commit below closes the edit's own. Values set but not posted are dropped with
    // the record.
    const bool editing = m_state == DataSetState::Edit;
    if (!editing)
        m_connection->beginWrite(true);
    try {
        if (!editing)
            loadRow(*m_rowid, true);  // the record's lock, waited for like an edit's
        execOrThrow(
            m_connection,
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoteIdentifier(m_def.name), rowId()),
            {*m_rowid});
        m_connection->commitWrite();
    } catch (...) {
        m_connection->rollbackWrite();
        // The rollback has also ended an edit's write, so the table must not stay in the edit
        // state: a later post or cancel would close a level that is no longer there.
        m_state = DataSetState::Browse;
        throw;
    }
    m_state = DataSetState::Browse;
    m_order.reset();
    positionOn(following);
}

void TmdnTable::EditWithRetry(int timeoutMs, Sleeper& sleeper) {
    // Each failed edit rolls back its own write, which is what allows it to be tried again. The
    // error names the holder that the last attempt found, if there was one.
    if (!waitOutLock([this] { edit(); }, timeoutMs, sleeper))
        throw recordInUseError(m_tableName, m_lockHolder);
}

// Matches without regard to case and returns null for an unknown name, where fieldByName raises an
// error. The pointer leads into the table's own list and is valid until the table is opened again.
TmdnField* TmdnTable::findField(const QString& name) {
    for (TmdnField& f : m_fields)
        if (f.fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

TmdnField& TmdnTable::fieldByName(const QString& name) {
    if (TmdnField* f = findField(name))
        return *f;
    throw DatabaseError(err::kFieldNotFound,
                        QStringLiteral("%1: Field '%2' not found").arg(m_tableName, name));
}

// Reading an unknown column gives a null value, the same as an empty one; the setter below raises
// an error for it instead.
QVariant TmdnTable::value(const QString& name) {
    TmdnField* f = findField(name);
    return f ? f->value() : QVariant();
}

void TmdnTable::setValue(const QString& name, const QVariant& value) {
    fieldByName(name).setValue(value);
}

}  // namespace orva::lw
