/*
 * Draws key numbers from a counter table and puts them into newly inserted records.
 * TmdnAutoIncTable looks its key column up on opening and asks the server's NextKey for a value on
 * each insert.
 */
#include "datalayer/autoinc.h"

#include "datalayer/dberror.h"
#include "platform/error.h"

namespace orva::lw {

TmdnAutoIncServer::TmdnAutoIncServer(TmdnTable* idTable, Sleeper& sleeper, bool holdOpen)
    : m_idTable(idTable), m_sleeper(sleeper) {
    setHoldOpen(holdOpen);
}

void TmdnAutoIncServer::setHoldOpen(bool on) {
    // Takes effect at once: the table is opened or closed here, not at the next key.
    m_holdOpen = on;
    if (m_idTable)
        m_idTable->setActive(on);
}

int TmdnAutoIncServer::NextKey(const QString& counterColumn) {
    if (!m_idTable)
        throw EAutoIncError(QStringLiteral("No AutoInc Table Assigned"));
    // Closes the table on every way out, exceptions included, unless it is held open.
    struct Closer {
        TmdnAutoIncServer* server;
        ~Closer() {
            if (!server->m_holdOpen && server->m_idTable)
                server->m_idTable->close();
        }
    } closer{this};

    m_idTable->open();
    m_idTable->first();
    TmdnField* field = m_idTable->findField(counterColumn);
    if (!field)
        throw EAutoIncError(QStringLiteral("AutoInc Field %1 Missing").arg(counterColumn));
    try {
        m_idTable->EditWithRetry(5000, m_sleeper);
    } catch (const std::exception& e) {
        throw EAutoIncError(QStringLiteral("%1.  %2").arg(
            QStringLiteral("Time Out Waiting for AutoInc Field %1").arg(counterColumn),
            errorText(e)));
    }
    qint64 value = 1;
    try {
        // Read only after the edit has locked the record, or two processes could see the same
        // value. A stored 7 returns 7 and leaves 8; 0 or less returns 1 and leaves 2.
        value = field->asInteger();
        if (value <= 0)
            value = 1;
        field->setValue(value + 1);
    } catch (...) {
        // Ends the edit so that the record does not stay locked.
        m_idTable->post();
        throw;
    }
    m_idTable->post();
    return static_cast<int>(value);
}

void TmdnAutoIncTable::afterOpen() {
    m_fieldRef = nullptr;
    if (m_autoIncField.isEmpty())
        return;
    TmdnField* f = findField(m_autoIncField);
    if (f && f->type() != LogicalType::Integer && f->type() != LogicalType::AutoInc &&
        f->type() != LogicalType::ShortInt)
        throw DatabaseError(
            err::kGeneral,
            QStringLiteral("%1.%2 is not an integer field.").arg(tableName(), m_autoIncField));
    m_fieldRef = f;
}

void TmdnAutoIncTable::afterInsert() {
    // The key is drawn on insert, so a record abandoned later can leave a gap.
    if (m_fieldRef && m_server)
        m_fieldRef->setValue(m_server->NextKey(tableName() + u'_' + m_autoIncField));
    TmdnTable::afterInsert();
}

}  // namespace orva::lw
