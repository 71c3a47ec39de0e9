// ledgerwell-sample DIR [--size tiny|small|medium|large|N] [--seed N] [--admin LOGIN:PASSWORD]
//                   [--firm-id GUID] [--firm-name NAME] [--without TABLE]...
//                   [--postgres CONNECTION]
// Creates a Ledgerwell data directory filled with a made-up firm: staff, clients, contacts,
// work codes, template projects and tasks, projects made from them, and past time. The same
// seed always gives the same data, so tests and demonstrations can rely on it, on either
// backend.

#include "sample/generator.h"
#include "sample/options.h"

#include "datalayer/datadir.h"
#include "datalayer/datalocation.h"
#include "datalayer/schema.h"
#include "platform/dirs.h"
#include "settings/programconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <stdexcept>

using namespace orva;
using namespace orva::lw;
using namespace lwsample;

namespace {

constexpr int kUsage = 2;
constexpr int kFailure = 1;

// SQLite's page cache while filling, in KiB: room for the indexes of the large sizes, which
// are filled in no key order.
constexpr int kFillCacheKiB = 256 * 1024;

ProgramConfig loadConfig(QTextStream& err) {
    const QString dir = settingsDirectory();
    if (dir.isEmpty())
        return ProgramConfig();
    QString error;
    ProgramConfig config = ProgramConfig::load(ProgramConfig::defaultPath(dir), &error);
    if (!error.isEmpty())
        err << "Warning: " << error << "\n";
    return config;
}

void removeDictionary(const QString& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + QLatin1String(suffix));
}

// Creates the dictionary with every table not left out, whose upper-case names go to
// `present`; the dictionary users get the passwords the program settings give them.
bool createDictionary(const Options& o, const ProgramConfig& config, QSet<QString>* present,
                      QString* error) {
    QList<TableDef> tables;
    for (const TableDef& t : ledgerwellTables()) {
        if (o.without.contains(t.name.toUpper()))
            continue;
        tables << t;
        present->insert(t.name.toUpper());
    }
    const QList<DictionaryUser> users = {
        {QStringLiteral("adssys"), config.systemAccountPassword},
        {QStringLiteral("LedgerwellUtils"), config.dictionaryUserPassword}};
    if (!o.postgres.isEmpty())
        return createServerDataDictionary(o.directory, o.postgres, tables, defaultUserProperty(),
                                          users, error);
    return createDataDictionary(o.directory, tables, defaultUserProperty(), users, error);
}

void fail(const QSqlDatabase& db) {
    throw std::runtime_error(db.lastError().text().toStdString());
}

// Nothing else uses the file while it is filled, and a failed fill removes it, so the
// journal only has to serve a rollback. (Tuning of the embedded file only: a server keeps
// its own settings.)
void prepareForFill(const QSqlDatabase& db) {
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
    pragma.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    pragma.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kFillCacheKiB));
}

// A data directory's database keeps a WAL journal.
void restoreWal(const QSqlDatabase& db) {
    QSqlQuery wal(db);
    if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next() ||
        wal.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        throw std::runtime_error("cannot switch the journal back to WAL");
}

// Fills the firm in one transaction and returns the generator's summary; throws with the
// reason when that fails.
QString fillDatabase(QSqlDatabase& db, bool embedded, const Options& o, const ProgramConfig& config,
                     const QSet<QString>& present) {
    if (!db.open())
        fail(db);
    if (embedded)
        prepareForFill(db);
    if (!db.transaction())
        fail(db);
    QString summary;
    {
        Generator generator(o, config, db, present);
        generator.run();
        summary = generator.summary();
    }
    if (!db.commit())
        fail(db);
    if (embedded)
        restoreWal(db);
    return summary;
}

// False with the reason when the database cannot be filled; the transaction is rolled back.
bool fill(const DatabaseLocation& location, const Options& o, const ProgramConfig& config,
          const QSet<QString>& present, QString* summary, QString* error) {
    const QString connection =
        QStringLiteral("ledgerwell-sample-%1").arg(QCoreApplication::applicationPid());
    const bool embedded = location.backend == Backend::Sqlite;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(dialectFor(location.backend).driverName(), connection);
        if (embedded)
            db.setDatabaseName(location.file);
        else
            db.setConnectOptions(location.conninfo);
        try {
            *summary = fillDatabase(db, embedded, o, config, present);
        } catch (const std::exception& e) {
            *error = QString::fromStdString(e.what());
            db.rollback();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return error->isEmpty();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QStringList options = args.mid(0, args.indexOf(QStringLiteral("--")));
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
        out << kUsageText;
        return 0;
    }
    Options o;
    QString error;
    if (!parseArguments(args, &o, &error)) {
        err << error << "\n" << kUsageText;
        return kUsage;
    }
    QElapsedTimer timer;
    timer.start();

    if (!QDir().mkpath(o.directory)) {
        err << "Cannot create the directory " << o.directory << "\n";
        return kFailure;
    }
    const QString file = QDir(o.directory).filePath(dictionaryFileName());
    if (QFileInfo::exists(file)) {
        err << file << " already exists; choose an empty directory.\n";
        return kFailure;
    }

    const ProgramConfig config = loadConfig(err);
    QSet<QString> present;
    if (!createDictionary(o, config, &present, &error)) {
        err << "Cannot create the data dictionary: " << error << "\n";
        return kFailure;
    }
    QString summary;
    DatabaseLocation location;
    try {
        location = locateDatabase(o.directory);
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    if (!error.isEmpty() || !fill(location, o, config, present, &summary, &error)) {
        err << "Cannot fill " << file << ": " << error << "\n";
        QString undone;
        if (o.postgres.isEmpty())
            removeDictionary(file);
        else if (!removeServerDataDictionary(o.directory, &undone))
            err << "The server database keeps what was made of it (" << undone
                << "); drop and create it again.\n";
        return kFailure;
    }
    out << summary << "; " << QString::number(timer.elapsed() / 1000.0, 'f', 2) << " s\n";
    return 0;
}
