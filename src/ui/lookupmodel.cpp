/*
 * Presents a lookup source as a read-only table whose row count is fetched once and kept until a
 * reset. Reads go straight to the source, and the first error in any of them marks the model
 * broken, after which reads return empty values. The rows are then dropped from the event loop and
 * the failure is signalled; reload() clears that state and starts afresh.
 */
#include "ui/lookupmodel.h"

#include "platform/error.h"
#include "ui/logging.h"
#include "ui/lookupsource.h"

namespace orva::ui {

LookupModel::LookupModel(LookupSource& source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source) {}

int LookupModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    if (!m_rows) {
        // The first answer a view gets is the one it keeps until a reset, failure or not.
        m_rows = 0;
        if (!m_broken) {
            try {
                m_rows = m_source.rowCount();
            } catch (const Error& e) {
                fail("counting", e.message());
            }
        }
    }
    return *m_rows;
}

int LookupModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_source.columns().size());
}

QVariant LookupModel::data(const QModelIndex& index, int role) const {
    // rowCount() may run the first count and fail, so m_broken is tested after it.
    if (!index.isValid() || index.row() >= rowCount() || m_broken)
        return {};
    if (role == ResultRole)
        return resultAt(index.row());
    if (role != Qt::DisplayRole)
        return {};
    try {
        const QVariantList values = m_source.row(index.row());
        return index.column() < values.size() ? values[index.column()] : QVariant();
    } catch (const Error& e) {
        fail("reading", e.message());
        return {};
    }
}

QVariant LookupModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columnCount())
        return m_source.columns()[section].field;
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString LookupModel::resultAt(int row) const {
    if (row < 0 || row >= rowCount() || m_broken)
        return {};
    try {
        return m_source.resultAt(row);
    } catch (const Error& e) {
        fail("reading", e.message());
        return {};
    }
}

QModelIndex LookupModel::findPrefix(const QString& prefix) const {
    if (rowCount() == 0 || m_broken)
        return {};
    try {
        const std::optional<int> row = m_source.findPrefix(prefix);
        // A match at or past the kept count, say row 12 of 10, yields an invalid index, since the
        // view has no such row.
        return row && *row < rowCount() ? index(*row, 0) : QModelIndex();
    } catch (const Error& e) {
        fail("searching", e.message());
        return {};
    }
}

int LookupModel::columnWidth(int column) const {
    const QList<LookupColumn>& columns = m_source.columns();
    return column >= 0 && column < columns.size() ? columns[column].width : 0;
}

void LookupModel::reload() {
    beginResetModel();
    m_source.reset();
    m_rows.reset();
    m_error.clear();
    m_broken = false;
    endResetModel();
}

void LookupModel::fail(const char* what, const QString& text) const {
    qCWarning(lcUi).noquote() << "lookup by" << m_source.resultField() << what << "failed:" << text;
    // Later failures are logged, but only the first sets the error text and queues dropRows(),
    // until a reload.
    if (m_broken)
        return;
    m_broken = true;
    m_error = text;
    // Queued because this runs inside a view's read, where resetting the model would invalidate
    // the indexes in use.
    QMetaObject::invokeMethod(const_cast<LookupModel*>(this), &LookupModel::dropRows,
                              Qt::QueuedConnection);
}

void LookupModel::dropRows() {
    if (!m_broken)
        return;  // reloaded meanwhile
    // After a failed count the view already has zero rows, so no reset is needed, only the signal.
    if (m_rows.value_or(0) > 0) {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    }
    emit failed(m_error);
}

}  // namespace orva::ui
