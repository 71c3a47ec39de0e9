/*
 * Groups row writes into one transaction. begin() waits for the write lock and notes the nesting
 * depth, rowDone() reports when a limit is reached, and commit() or rollback() closes the batch.
 * Storing is left to the caller, who must begin() again for further rows.
 */
#include "datalayer/importbatch.h"

#include "datalayer/connection.h"
#include "datalayer/dberror.h"
#include "datalayer/lockwait.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTimeImport)

namespace orva::lw {

ImportBatch::ImportBatch(TmdnConnection& connection, Sleeper& sleeper, int lockWaitMs,
                         Limits limits)
    : m_connection(connection), m_sleeper(sleeper), m_lockWaitMs(lockWaitMs), m_limits(limits) {}

ImportBatch::~ImportBatch() {
    // An exception leaving a destructor would end the program, so a failure is only logged.
    try {
        rollback();
    } catch (const std::exception& e) {
        qCWarning(lcTimeImport) << "rolling the import batch back failed:" << e.what();
    }
}

void ImportBatch::begin() {
    if (m_open)
        return;
    if (!waitOutLock([this] { m_connection.beginWrite(true); }, m_lockWaitMs, m_sleeper))
        throw recordInUseError(QStringLiteral("TIME"));
    m_open = true;
    m_level = m_connection.writeDepth();
    m_rows = 0;
    m_age.start();
}

bool ImportBatch::rowDone() {
    ++m_rows;
    return m_open && (m_rows >= m_limits.rows || m_age.elapsed() >= m_limits.milliseconds);
}

void ImportBatch::commit() {
    if (!m_open)
        return;
    m_open = false;
    m_rows = 0;
    // A level a failed row left open is no part of what is stored.
    m_connection.rollbackWriteTo(m_level + 1);
    // With m_level 1, levels from 2 up were just rolled back, so any depth but 1 means the batch's
    // own level is gone.
    if (m_connection.writeDepth() != m_level) {
        DatabaseError error(err::kGeneral,
                            QStringLiteral("The import's pending rows were rolled back."));
        error.markStorageFailure();
        throw error;
    }
    m_connection.commitWrite();
}

void ImportBatch::rollback() {
    if (!m_open)
        return;
    m_open = false;
    m_rows = 0;
    m_connection.rollbackWriteTo(m_level);
}

}  // namespace orva::lw
