/*
 * Records which process set an administrator's in-use mark and judges later whether that process
 * is still there. A caller stores the result of ownMarkOwner with writeMarkOwner; afterwards
 * readMarkOwner feeds judgeOwner, which asks processLiveness, and describeOwner, which words the
 * owner for a message. The table comes into being with the first write, so reading has to cope
 * with its absence. Writing and deleting open no transaction of their own and rely on the
 * caller's.
 */
#include "sync/markowner.h"

#include "datalayer/connection.h"
#include "datalayer/dberror.h"
#include "datalayer/query.h"

#include <QCoreApplication>

namespace orva::sync {

namespace {
const QString kTable = QStringLiteral("OrvaAdminMark");

void run(lw::TmdnConnection& conn, const QString& sql, const QVariantList& params = {}) {
    lw::TmdnQuery q(&conn);
    q.setSql(sql);
    q.setParams(params);
    q.execute();
}
}  // namespace

MarkOwner ownMarkOwner(const QDateTime& now) {
    QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    // Without an application object, or with one that has no name, the record still needs a
    // program to show.
    if (program.isEmpty())
        program = QStringLiteral("OrvaAdmin");
    return {currentProcessIdentity(), program, now};
}

std::optional<MarkOwner> readMarkOwner(lw::TmdnConnection& conn, const QString& empId) {
    lw::TmdnQuery q(&conn);
    q.setSql(
        QStringLiteral("SELECT Program, Host, MachineID, BootID, PidNamespace, Pid, StartTicks, "
                       "SinceUtc FROM %1 WHERE EmpID = ?")
            .arg(kTable));
    q.setParams({empId});
    // Inside a write the lookup gets a level of its own: on a server a failed statement
    // (the table not made yet) leaves the whole write unable to store anything until it is
    // rolled back to before that statement.
    const bool nested = conn.inWrite();
    if (nested)
        conn.beginWrite(false);
    try {
        q.open();
    } catch (const lw::DatabaseError&) {
        // Only the level begun here is undone; the caller's own write stays open and usable.
        if (nested)
            conn.rollbackWrite();
        return std::nullopt;  // no table: nothing of ours was ever marked here
    }
    std::optional<MarkOwner> owner;
    // EmpID is the primary key, so there is at most one row and no loop is needed.
    if (!q.eof()) {
        owner.emplace();
        owner->program = q.value(0).toString();
        owner->process.host = q.value(1).toString();
        owner->process.machineId = q.value(2).toString();
        owner->process.bootId = q.value(3).toString();
        owner->process.pidNamespace = q.value(4).toString();
        owner->process.pid = q.value(5).toLongLong();
        owner->process.startTicks = q.value(6).toULongLong();
        // Stored as UTC text, shown in the reader's zone: 2026-06-15T07:00:00.000Z becomes 09:00
        // at UTC+2. Text that does not parse gives an invalid time, which describeOwner leaves
        // out.
        owner->since =
            QDateTime::fromString(q.value(7).toString(), Qt::ISODateWithMs).toLocalTime();
    }
    q.close();
    if (nested)
        conn.commitWrite();
    return owner;
}

void writeMarkOwner(lw::TmdnConnection& conn, const QString& empId, const MarkOwner& owner) {
    run(conn,
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (EmpID VARCHAR(10) PRIMARY KEY, Program "
                       "VARCHAR(64), Host VARCHAR(255), MachineID VARCHAR(64), BootID VARCHAR(64), "
                       "PidNamespace VARCHAR(64), Pid BIGINT, StartTicks BIGINT, SinceUtc "
                       "VARCHAR(32))")
            .arg(kTable));
    // The delete has to follow the CREATE, which guarantees the table, and precede the INSERT,
    // which would break the primary key if an earlier owner's row were still there.
    deleteMarkOwner(conn, empId);
    run(conn,
        QStringLiteral(
            "INSERT INTO %1 (EmpID, Program, Host, MachineID, BootID, PidNamespace, Pid, "
            "StartTicks, SinceUtc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(kTable),
        {empId, owner.program, owner.process.host, owner.process.machineId, owner.process.bootId,
         owner.process.pidNamespace, owner.process.pid,
         static_cast<qint64>(owner.process.startTicks),
         owner.since.toUTC().toString(Qt::ISODateWithMs)});
}

// Deleting an EmpID that has no row changes nothing and is no error.
void deleteMarkOwner(lw::TmdnConnection& conn, const QString& empId) {
    run(conn, QStringLiteral("DELETE FROM %1 WHERE EmpID = ?").arg(kTable), {empId});
}

OwnerState judgeOwner(const std::optional<MarkOwner>& owner) {
    if (!owner)
        return OwnerState::NoRecord;
    switch (processLiveness(owner->process)) {
        case ProcessLiveness::Running:
            return OwnerState::Running;
        case ProcessLiveness::Ended:
            return OwnerState::Ended;
        case ProcessLiveness::OtherHost:
            return OwnerState::OtherHost;
        case ProcessLiveness::Unknown:
            break;
    }
    // Unknown leaves the switch by break and ends here, as would a value outside the enumeration.
    return OwnerState::Unknown;
}

QString describeOwner(const MarkOwner& owner) {
    QString text = QStringLiteral("%1, process %2 on %3")
                       .arg(owner.program.isEmpty() ? QStringLiteral("a program") : owner.program)
                       .arg(owner.process.pid)
                       .arg(owner.process.host.isEmpty() ? QStringLiteral("an unnamed host")
                                                         : owner.process.host);
    if (owner.since.isValid())
        text += QStringLiteral(", since ") +
                owner.since.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"));
    return text;
}

}  // namespace orva::sync
