/*
 * Reads a data dictionary's version and encryption flag, and sorts database errors into those to
 * swallow and those to raise again. ReadDictionaryInfo turns a DatabaseError, its own or one
 * raised while connecting, into a failed result with a message for the user. FilterAdsError keeps
 * no state and edits the caller's exception object, so the new text travels with that exception.
 */
#include "datalayer/dictinfo.h"

#include "datalayer/connection.h"
#include "datalayer/dberror.h"

#include <QFileInfo>

namespace orva::lw {

DictionaryInfo ReadDictionaryInfo(const QString& dictionaryPath, const QString& systemPassword) {
    DictionaryInfo info;
    TmdnDictionary dictionary;
    // The connection takes the folder, so D:/data/LEDGERWELL.add becomes D:/data; the file name is
    // only checked below.
    dictionary.setConnectPath(QFileInfo(dictionaryPath).absolutePath());
    dictionary.setSystemAccountPassword(systemPassword);
    try {
        if (QFileInfo(dictionaryPath)
                .fileName()
                .compare(QStringLiteral("LEDGERWELL.add"), Qt::CaseInsensitive) != 0)
            throw DatabaseError(err::kNoDictionary, QStringLiteral("Not a data dictionary file."));
        dictionary.connect();
        bool ok = false;
        const int version = dictionary.CustomPropertyEntry(1).toInt(&ok);
        // A property that is not a number gives version 0 without making the call fail.
        info.dataVersion = ok ? version : 0;
        info.encrypted = dictionary.CustomPropertyEntry(2) == QStringLiteral("T");
        info.success = dictionary.isConnected();
    } catch (const DatabaseError& e) {
        // Fields set before the throw keep their values, so dataVersion and encrypted count only
        // when success is true.
        info.success = false;
        info.errorMessage =
            e.errorNumber() == err::kNoDictionary
                ? QStringLiteral("This folder does not contain Meridane Ledgerwell data.")
                : QStringLiteral(
                      "An unexpected error occurred while connecting to %1. The Advantage "
                      "Server returned the following error %2")
                      .arg(dictionaryPath, e.message());
    }
    return info;
}

bool FilterAdsError(std::exception& error, const QString& path,
                    const std::function<void(const QString&)>& showError) {
    auto* db = dynamic_cast<DatabaseError*>(&error);
    if (!db)
        return false;
    const QString corrupt = QStringLiteral(
        "The database you are logging into has a corrupt or missing definition file. You will "
        "have to restore from backup.\n\r\n\rFile : %1");
    switch (db->errorNumber()) {
        case err::kNoCurrentRecord:
        case err::kHarmless5138:
            return true;
        case err::kCollationMismatch:
            // An empty std::function throws when called, hence the test.
            if (showError)
                showError(QStringLiteral(
                    "A collation mismatch was detected in your Ledgerwell index files.\n\rNotify "
                    "the "
                    "system administrator that the Collation Utility needs to be run.\n\rThis "
                    "utility "
                    "is named LwCollat.exe and can be found in your program folder."));
            return false;
        case err::kCorruptDictionary:
            db->setMessage(corrupt.arg(path));
            return false;
        case err::kDictionaryDamaged: {
            const QFileInfo file(path);
            // The message changes only when path is an existing .add file and its .am companion is
            // missing: for D:/data/LEDGERWELL.add that is D:/data/LEDGERWELL.am. Otherwise the
            // error keeps its text.
            if (file.isFile() &&
                file.suffix().compare(QStringLiteral("add"), Qt::CaseInsensitive) == 0) {
                const QString am =
                    file.path() + u'/' + file.completeBaseName() + QStringLiteral(".am");
                if (!QFileInfo::exists(am))
                    db->setMessage(corrupt.arg(am));
            }
            return false;
        }
        default:
            return false;
    }
}

}  // namespace orva::lw
