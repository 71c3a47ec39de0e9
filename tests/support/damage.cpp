/*
 * Breaks one leaf page of an SQLite table by editing the database file directly. SQLite itself is
 * used first, to empty the write-ahead log and look up the table's root page; that connection is
 * closed before the file is opened for raw access. From the root the code follows page headers
 * down to the last leaf and overwrites a single byte there.
 */
#include "support/damage.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace orva::test {

namespace {
// SQLite stores its integers high byte first: 0x10 0x00 gives 4096. The unsigned cast keeps bytes
// from 0x80 up from being sign-extended into the higher bits.
quint32 bigEndian(const QByteArray& bytes, int offset, int size) {
    quint32 v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}
}  // namespace

bool damageLastPageOf(const QString& databasePath, const QString& table, QString* why) {
    int root = 0;
    {
        // A fresh name keeps this connection from replacing one the test already has open.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(databasePath);
            if (!db.open()) {
                *why = QStringLiteral("cannot open ") + databasePath;
                return false;
            }
            QSqlQuery q(db);
            // Pages still in the write-ahead log would hide or undo an edit made to the main file.
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            q.prepare(
                QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = "
                               "? COLLATE NOCASE"));
            q.addBindValue(table);
            if (q.exec() && q.next())
                root = q.value(0).toInt();
            q.finish();
            db.close();
        }
        // The inner block has ended, so no QSqlDatabase or QSqlQuery still uses the connection, as
        // removeDatabase() requires.
        QSqlDatabase::removeDatabase(name);
    }
    // 0 means no such table was found; page 1 belongs to the schema table and the file header.
    if (root < 2) {
        *why = QStringLiteral("no table ") + table;
        return false;
    }
    QFile file(databasePath);
    if (!file.open(QIODevice::ReadWrite)) {
        *why = file.errorString();
        return false;
    }
    const QByteArray header = file.read(100);
    int pageSize = static_cast<int>(bigEndian(header, 16, 2));
    // 65536 does not fit in two bytes, so the format stores it as 1.
    if (pageSize == 1)
        pageSize = 65536;
    // Walk down the right-most children to the last leaf of the table's b-tree.
    quint32 page = static_cast<quint32>(root);
    int depth = 0;
    for (;;) {
        // Pages count from 1: page 5 of 4096 bytes starts at 16384.
        file.seek(qint64(page - 1) * pageSize);
        const QByteArray head = file.read(12);
        const auto type = static_cast<unsigned char>(head[0]);
        if (type == 0x0D)
            break;  // a leaf
        if (type != 0x05) {
            *why = QStringLiteral("unexpected page type %1").arg(type);
            return false;
        }
        // Bytes 8 to 11 of an interior page's header name its right-most child.
        page = bigEndian(head, 8, 4);
        ++depth;
    }
    // The root is itself the leaf, so damaging it would leave no readable page before it.
    if (depth == 0) {
        *why = table + QStringLiteral(" fits on one page");
        return false;
    }
    file.seek(qint64(page - 1) * pageSize);
    const char invalid = 0x7F;
    if (file.write(&invalid, 1) != 1) {
        *why = file.errorString();
        return false;
    }
    file.close();
    return true;
}

}  // namespace orva::test
