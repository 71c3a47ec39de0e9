// run-bench [--records N] [--size SIZE] [--keep DIR]: the time of each step of one whole
// synchronisation as Sync Now runs it (download, import, export, zip, upload) of N
// downloaded records (default 10000) on a sample firm of SIZE (default medium, made by
// ledgerwell-sample), against roundtime-stub over HTTPS on loopback. The steps are told
// apart by the status reports the run gives its display, each stamped as it arrives. Prints
// one line: the record count, then seconds for download, import, export, zip, upload and
// the whole run. A benchmark, not a test: it needs roundtime-stub and ledgerwell-sample
// beside it and openssl for the throwaway CA.

#include "platform/clock.h"
#include "platform/prompter.h"
#include "settings/commandline.h"
#include "settings/firmsettings.h"
#include "settings/programconfig.h"
#include "sync/syncnow.h"
#include "sync/zelktabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>

using namespace orva;
using namespace orva::sync;

namespace {

// Builds a throwaway world in one directory (test CA, sample firm, settings home, script for the
// stub), then runs a single SyncNow against it and reports durations. StepClock is the link
// between the run and the result: the run calls it as its prompter, it keeps a timed list of what
// it hears, and main looks up pairs of marks in that list afterwards. The stub has to be listening
// before the run starts, because its port goes into the target address. Progress and errors go to
// stderr, leaving stdout for the result line.
const QString kFirmId = QStringLiteral("{00000000-0000-0000-0000-0000000BE2C5}");

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

QString tool(const QString& name) {
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    // The tool's errors pass through to our stderr, while its normal output is dropped so that it
    // cannot mix with the result line on stdout.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    // Waits without a time limit, since a large sample may take long. A program that cannot be
    // started also makes the wait return false, and the exit code means something only after a
    // normal exit.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        err() << program << " " << args.join(u' ') << " failed\n";
        return false;
    }
    return true;
}

// An interactive run's display that agrees to every question and stamps what it is told.
class StepClock : public SilentPrompter {
public:
    // Time zero is the construction of this object, so the whole-run figure also covers whatever
    // main does between that and the first report.
    StepClock() { m_clock.start(); }
    bool askYesNo(const QString&, const QString&) override { return true; }
    bool askOkCancel(const QString&, const QString&) override { return true; }
    void showMessage(const QString& text, const QString&) override {
        err() << "message: " << text << "\n";
    }
    void setStatus(const QString& text, bool) override { stamp(text); }
    // Animation changes share the list with the status texts. The angle brackets keep them apart
    // from real statuses, and main uses them to find where zipping starts and ends.
    void setAnimating(bool on) override {
        stamp(on ? QStringLiteral("<animating>") : QStringLiteral("<still>"));
    }

    // Milliseconds at the first report of `text` at or after `from`'s first report; -1 when
    // either is missing.
    qint64 at(const QString& text, const QString& from = {}) const {
        // With marks P at 10 and <still> at 5 and 20, at("<still>", "P") skips the one at 5 and
        // returns 20. If `from` never occurs, the first loop runs to the end and the result is -1.
        qsizetype i = 0;
        if (!from.isEmpty()) {
            while (i < m_marks.size() && m_marks[i].first != from) ++i;
        }
        for (; i < m_marks.size(); ++i)
            if (m_marks[i].first == text)
                return m_marks[i].second;
        return -1;
    }

private:
    void stamp(const QString& text) { m_marks.append({text, m_clock.elapsed()}); }

    QElapsedTimer m_clock;
    QList<QPair<QString, qint64>> m_marks;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Writing to a connection the peer has closed would otherwise kill the process; ignored, the
    // write returns an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList args = QCoreApplication::arguments().mid(1);
    int records = 10000;
    QString size = QStringLiteral("medium");
    QString keep;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // An option given last has no value, so this is empty and the usage text with exit code 2
        // follows.
        const QString value = args.value(i + 1);
        if (args[i] == QLatin1String("--records") && !value.isEmpty()) {
            records = value.toInt();
        } else if (args[i] == QLatin1String("--size") && !value.isEmpty()) {
            size = value;
        } else if (args[i] == QLatin1String("--keep") && !value.isEmpty()) {
            keep = value;
        } else {
            err() << "Usage: run-bench [--records N] [--size SIZE] [--keep DIR]\n";
            return 2;
        }
        ++i;
    }

    // Removed with its contents when main returns. Declared before the stub, so it is destroyed
    // after it. With --keep the results go to the named directory, which stays.
    QTemporaryDir temporary;
    const QString dir = keep.isEmpty() ? temporary.path() + u'/' : QDir(keep).absolutePath() + u'/';
    const QString caDir = dir + QStringLiteral("ca/");
    const QString firmDir = dir + QStringLiteral("firm/");
    const QString home = dir + QStringLiteral("home/");
    QDir().mkpath(home);
    QDir().mkpath(dir + QStringLiteral("record"));
    // The order matters only in that a failed CA stops the run before the sample is made. The
    // sample gets the same firm id that is recorded in the settings store below.
    if (!runTool(QStringLiteral("sh"), {QStringLiteral(MAKE_TEST_CA), caDir}) ||
        !runTool(tool(QStringLiteral("ledgerwell-sample")),
                 {firmDir, QStringLiteral("--size"), size, QStringLiteral("--firm-id"), kFirmId}))
        return 1;

    // The stand-in service: one download of `records` records, and an upload it accepts.
    QJsonArray list;
    // Each record carries only its own reference, 200000 to 209999 for the default count; the
    // other fields come from record_defaults.
    for (int i = 0; i < records; ++i) list.append(QJsonObject{{"ExtReference", 200000 + i}});
    const QJsonObject defaults{
        {"EmpID", "AP003"},     {"ClientID", "ONEIL001"},     {"Engagement", "00"},
        {"Project", "CONS-26"}, {"WorkCode", "CONS"},         {"TranDate", "06/10/2026"},
        {"hours", 125},         {"Description", "Web entry"}, {"Notes", "Entered on the web"}};
    const QJsonObject script{
        {"record_defaults", defaults},
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", list}}}},
        {"upload", QJsonObject{{"status", "ok"}}}};
    QFile scriptFile(dir + QStringLiteral("script.json"));
    if (!scriptFile.open(QIODevice::WriteOnly) ||
        scriptFile.write(QJsonDocument(script).toJson()) < 0)
        return 1;
    // Closing flushes the buffered script to disk before the stub is started to read it.
    scriptFile.close();
    QProcess stub;
    stub.setStandardErrorFile(QProcess::nullDevice());
    stub.start(tool(QStringLiteral("roundtime-stub")),
               {QStringLiteral("--tls"), caDir + QStringLiteral("server.pem"),
                caDir + QStringLiteral("server.key"), QStringLiteral("--script"),
                scriptFile.fileName(), QStringLiteral("--record"), dir + QStringLiteral("record")});
    QByteArray line;
    // Output may arrive in pieces, so it is gathered until a full line is there, for about a
    // minute at most (600 waits of 100 ms).
    for (int i = 0; i < 600 && !line.contains('\n'); ++i) {
        stub.waitForReadyRead(100);
        line += stub.readAllStandardOutput();
    }
    // The port is the last word of the first line: "ready 40123" would give 40123. A word that is
    // not a number converts to 0 and is rejected below.
    const int port = line.left(line.indexOf('\n')).split(' ').last().trimmed().toInt();
    if (port <= 0) {
        err() << "roundtime-stub did not start\n";
        return 1;
    }

    ProgramConfig config;
    // The stub's certificate comes from the throwaway CA, so the run is pointed at that CA's
    // certificate.
    config.caBundle = caDir + QStringLiteral("ca.pem");
    config.accountNumber = QStringLiteral("10042");
    StepClock steps;
    // Stays 1 unless the run ends as Synchronised, so a failed save or an incomplete run prints no
    // timings.
    int status = 1;
    {
        TdmlZelkTabs module(config, home, steps, SystemClock::instance(),
                            SystemSleeper::instance());
        FirmSettingsStore store(home, "run-bench throwaway key");
        store.RecordFirmLogin({kFirmId, QStringLiteral("Firm"), firmDir, QStringLiteral("admin"),
                               QStringLiteral("x")});
        if (!store.SaveFirmSettings()) {
            err() << "the firm settings cannot be saved\n";
        } else {
            ProgramValues values;
            values.target = makeCustomTarget(QStringLiteral("https://127.0.0.1:%1").arg(port));
            SyncNow action(module, store, values, home, SyncNowOptions{false, {}, {}, {}});
            const SyncNowOutcome outcome = action.syncFirm(0);
            if (outcome.status == SyncNowStatus::Synchronised)
                status = 0;
            else
                err() << "the run did not complete\n";
        }
    }
    // Reached after success and failure alike, so the stub is stopped before either exit.
    stub.terminate();
    stub.waitForFinished(10000);
    if (status != 0)
        return status;

    // Turns two marks in milliseconds into seconds: 1500 and 4250 give 2.75. A missing mark (-1)
    // prints as "-", which keeps the columns in place.
    const auto seconds = [](qint64 from, qint64 to) {
        return from < 0 || to < 0 ? QStringLiteral("-")
                                  : QString::number((to - from) / 1000.0, 'f', 2);
    };
    const QString prepare = QStringLiteral("Prepare upload data");
    // These texts must match the run's status reports exactly; a reworded status shows up as "-"
    // in the output, not as an error.
    const qint64 downloadStart = steps.at(QStringLiteral("Download Time data"));
    const qint64 downloaded = steps.at(QStringLiteral("Finished download"));
    const qint64 exportStart = steps.at(prepare);
    // Searched from the prepare report on, because an animation mark from an earlier step would
    // otherwise be found first.
    const qint64 zipStart = steps.at(QStringLiteral("<still>"), prepare);
    const qint64 zipped = steps.at(QStringLiteral("<animating>"), prepare);
    const qint64 uploadStart = steps.at(QStringLiteral("Uploading data"));
    const qint64 uploaded = steps.at(QStringLiteral("Data Uploaded"));
    // Import has no marks of its own: it is the time from the end of the download to the start of
    // the export. Time between the end of zipping and the start of the upload belongs to no step,
    // so the steps need not add up to the total.
    QTextStream(stdout) << records << ' ' << seconds(downloadStart, downloaded) << ' '
                        << seconds(downloaded, exportStart) << ' ' << seconds(exportStart, zipStart)
                        << ' ' << seconds(zipStart, zipped) << ' ' << seconds(uploadStart, uploaded)
                        << ' ' << seconds(0, steps.at(QStringLiteral("Sync Complete"))) << "\n";
    return 0;
}
