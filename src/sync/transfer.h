#pragma once
// The two HTTPS exchanges of a run with the web server: the download request (a form post
// whose answer carries the response keyword and the time entered on the web) and the
// upload of the export archive (a multipart post answered with a status). Both return
// only when the exchange is over; while they wait, the front end keeps running through
// Prompter::processEvents.
//
// Server certificates are always checked against the system's trust store, or against the
// configured CA bundle; there is no way to switch that off. Redirects are not followed: the
// service never redirects, so one means the request did not reach it.

#include "settings/connectsettings.h"
#include "settings/programconfig.h"
#include "sync/answertext.h"
#include "sync/zelktabs.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace orva {
class Prompter;
}

namespace orva::sync {

// A failed exchange. `transport()` tells a failure of the connection or of the server's
// HTTP answer from one found before anything was sent (a setting that cannot work, a file
// that cannot be read).
class TransferError : public SyncError {
public:
    TransferError(const QString& message, bool transport)
        : SyncError(message), m_transport(transport) {}
    bool transport() const { return m_transport; }

private:
    bool m_transport;
};

// The connection settings; every run takes them from TdmlZelkTabs::proxy().
using orva::ProxySettings;

struct TransferSettings {
    QString caBundle;  // empty: the system's trust store
    int connectTimeoutSeconds = 30;
    // A transfer slower than this many bytes per second for this long is given up, so a
    // server that accepts the connection and then stalls cannot hold the run for ever.
    int lowSpeedLimitBytes = 1;
    int lowSpeedTimeSeconds = 120;
    // However it goes, a transfer ends after this many seconds: a server that keeps sending
    // a few bytes a second stays above any sensible low-speed limit. 0: no deadline.
    int totalTimeoutSeconds = 1800;
    qint64 maxAnswerBytes = 256LL * 1024 * 1024;
    ProxySettings proxy;
    // Debug mode: the upload asks the server for its debug answers, and the raw answers are
    // kept in `debugDirectory` (created private when needed; empty: not kept).
    bool debugMode = false;
    QString debugDirectory;
    // Receives the TLS handshake and certificate messages of the connection (debug mode
    // writes them to the error log). Unset: no such messages are produced.
    std::function<void(const QString&)> sslStatus;
    // Asked while the transfer runs: true abandons it (the run is being stopped), with the
    // error text kStoppedText; such an end is not shown as a failure of the connection.
    std::function<bool()> stopRequested;

    // The transfer values of the program settings; `debugDirectory` is resolved against
    // `settingsDir` in debug mode and left empty otherwise.
    static TransferSettings fromConfig(const ProgramConfig& config, const QString& settingsDir,
                                       bool debugMode);
};

// The error text of a transfer abandoned because the run was being stopped.
inline const char* const kStoppedText = "The transfer was stopped.";

struct DownloadRequest {
    QString url;            // the download address
    QString clientKey;      // GUID of this client program
    QString firmId;         // FIRM.FirmID, with braces
    QString accountNumber;  // the firm's account with the service
};

// Posts the download request and writes the answer into `answer` (emptied first; it must
// have been created), chunk by chunk as it arrives, so that memory does not grow with the
// answer. Returns the error text, empty on success. A failure of the connection, an HTTP
// error status or connection settings that cannot work (a port outside 1 to 65535) are also
// shown in a message box, since the user must learn why nothing was downloaded even when the
// run is unattended. The raw answer is kept as "download.txt" in the debug directory.
QString RequestDownload(const DownloadRequest& request, const TransferSettings& settings,
                        Prompter& prompter, AnswerFile& answer);

struct UploadRequest {
    QString url;  // the upload address
    QString clientKey;
    QString accountNumber;
    QString userInfo;      // "login;first;last;"
    QString quotedFirmId;  // the firm identifier in single quotes
    QString clientAction;  // "NEW" or "add"
    QString zipPath;       // sent as "UploadedFile"
    // Each chunk of the answer as it arrives, for the window's transfer details.
    std::function<void(const QByteArray& chunk)> chunkReceived;
};

// Sends the archive with the form fields in the order the server reads them and returns the
// upload status: the "status" value of the answer, lower case. Each chunk of the answer is
// appended to `responseList` as one entry (the caller empties it once per run). Progress
// goes to the prompter: percent while sending, then "Loading on Server" while the server
// works. On a failure the status found in the answer so far is still stored in `*status`
// (when given) before TransferError is raised: the run logs it either way. The answer list
// is kept as "upload.txt" in the debug directory.
QString UploadExportData(const UploadRequest& request, const TransferSettings& settings,
                         Prompter& prompter, QStringList& responseList, QString* status = nullptr);

}  // namespace orva::sync
