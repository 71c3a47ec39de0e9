#include "sync/zipexport.h"

#include "platform/prompter.h"
#include "sync/logging.h"
#include "sync/zelktabs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>
#include <cstdio>

namespace orva::sync {

namespace {

constexpr zip_uint32_t kDeflateLevel = 6;

QString libzipMessage(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

void reportItemFailure(Prompter& prompter, const QString& file, int code) {
    qCWarning(lcSync) << "cannot add" << file << "to the upload archive: error" << code;
    prompter.showMessage(
        QStringLiteral("The following error occurred while compressing the upload data:\r"
                       "Error Code: ") +
            QString::number(code),
        QStringLiteral("Error"));
}

// Adds one file, opened now so that a file we cannot read is reported by itself instead of
// failing the whole archive when it is written out at close.
bool addFile(zip_t* archive, const QFileInfo& file, Prompter& prompter) {
    FILE* in = std::fopen(QFile::encodeName(file.absoluteFilePath()).constData(), "rbe");
    if (!in) {
        reportItemFailure(prompter, file.fileName(), ZIP_ER_OPEN);
        return false;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(in, 0, -1, &error);
    if (!source) {
        std::fclose(in);
        reportItemFailure(prompter, file.fileName(), zip_error_code_zip(&error));
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    const zip_int64_t index =
        zip_file_add(archive, file.fileName().toUtf8().constData(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);  // closes `in`
        reportItemFailure(prompter, file.fileName(), zip_error_code_zip(zip_get_error(archive)));
        return false;
    }
    // libzip deflates at level 9 unless told otherwise; on the text of the export files
    // level 6 is as small to within a fraction of a percent and much faster.
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 kDeflateLevel) != 0)
        qCWarning(lcSync) << "cannot set the compression of" << file.fileName()
                          << "; it keeps libzip's default";
    return true;
}

}  // namespace

int ZipExportFiles(const QString& zipPath, Prompter& prompter) {
    const QFileInfo target(zipPath);
    if (target.exists() || target.isSymLink())
        QFile::remove(zipPath);  // what remains is replaced on close (ZIP_TRUNCATE)

    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw SyncError(QStringLiteral("The upload archive %1 cannot be created: %2")
                            .arg(zipPath, libzipMessage(code)));

    const QDir base = target.absoluteDir();
    const QFileInfoList files =
        base.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    int added = 0;
    for (const QFileInfo& file : files) {
        if (addFile(archive, file, prompter))
            ++added;
        prompter.processEvents();
    }

    if (zip_close(archive) != 0) {
        const QString reason = QString::fromLocal8Bit(zip_strerror(archive));
        zip_discard(archive);
        throw SyncError(
            QStringLiteral("The upload archive %1 cannot be written: %2").arg(zipPath, reason));
    }
    return added;
}

}  // namespace orva::sync
