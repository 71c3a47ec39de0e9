// download-bench [--sizes MB,MB,...] [--notes N] [--keep DIR]: the peak memory of a time
// download as a run does it (download over HTTPS, keyword lookup, line-break clean-up,
// reading and importing every record) for answers of the given sizes (default 10 and 200
// MB), each served by roundtime-stub on loopback to a firm of its own made by
// ledgerwell-sample. Every record carries a note of N characters (default 8000), so that
// a large answer does not need an hour of inserts. Each size runs in a process of its own,
// so each figure is that size's own peak: getrusage's ru_maxrss, and the kernel's high-water
// mark of the process's own memory (VmHWM), because Linux carries the resident set the
// spawning parent had at fork into the child's ru_maxrss. A benchmark, not a test: it needs
// roundtime-stub and ledgerwell-sample beside it and openssl for the throwaway CA, and a
// 200 MB answer takes some minutes and about 1 GB of disk.

#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/prompter.h"
#include "settings/programconfig.h"
#include "sync/answertext.h"
#include "sync/timedownload.h"
#include "sync/transfer.h"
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

const QString kFirmId = QStringLiteral("{00000000-0000-0000-0000-0000000BE2C4}");
const QString kDownloadPath = QStringLiteral("/zelkadmin/zelkadmin.dll/download");

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// The peak resident set of this process's own memory, in KiB (0 where the kernel has none).
long highWaterKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

QString tool(const QString& name) {
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

bool runTool(const QString& program, const QStringList& args, int timeoutMs = 600000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        err() << program << " " << args.join(u' ') << " failed\n";
        return false;
    }
    return true;
}

TransferSettings transferSettings(const QString& caBundle) {
    ProgramConfig config;
    config.caBundle = caBundle;
    return TransferSettings::fromConfig(config, QString(), false);
}

// roundtime-stub with a script of `records` records, on a free port, until destroyed.
class Stub {
public:
    bool start(const QString& dir, const QString& caDir, int records, int notes) {
        QJsonArray list;
        for (int i = 0; i < records; ++i) list.append(QJsonObject{{"ExtReference", 100000 + i}});
        const QJsonObject defaults{
            {"EmpID", "AP003"},     {"ClientID", "ONEIL001"},     {"Engagement", "00"},
            {"Project", "CONS-26"}, {"WorkCode", "CONS"},         {"TranDate", "06/10/2026"},
            {"hours", 125},         {"Description", "Web entry"}, {"Notes", QString(notes, u'n')}};
        const QJsonObject script{
            {"record_defaults", defaults},
            {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", list}}}}};
        QDir().mkpath(dir + QStringLiteral("record"));
        QFile f(dir + QStringLiteral("script.json"));
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(script).toJson()) < 0)
            return false;
        f.close();
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(tool(QStringLiteral("roundtime-stub")),
                        {QStringLiteral("--tls"), caDir + QStringLiteral("server.pem"),
                         caDir + QStringLiteral("server.key"), QStringLiteral("--script"),
                         f.fileName(), QStringLiteral("--record"), dir + QStringLiteral("record")});
        QByteArray line;
        for (int i = 0; i < 600 && !line.contains('\n'); ++i) {
            m_process.waitForReadyRead(100);
            line += m_process.readAllStandardOutput();
        }
        m_port = line.mid(line.lastIndexOf(' ') + 1).trimmed().toInt();
        return m_port > 0;
    }
    ~Stub() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};

// The measured part, in a process of its own: prints one line of figures.
int child(const QStringList& args) {
    const QString url = args.value(0), firmDir = args.value(1), caBundle = args.value(2),
                  work = args.value(3);
    ProgramConfig config;
    config.caBundle = caBundle;
    SilentPrompter prompter;
    TdmlZelkTabs module(config, work, prompter, SystemClock::instance(), SystemSleeper::instance());
    QString error;
    if (!module.OpenFirmDatabase(firmDir, &error) || !module.ReadFirmRecord() ||
        !module.readUserInfo(QStringLiteral("admin"))) {
        err() << "the firm in " << firmDir << " cannot be opened: " << error << "\n";
        return 1;
    }
    const long baseKb = highWaterKb();

    QElapsedTimer clock;
    clock.start();
    AnswerFile answer, cleaned;
    if (!answer.create(work) || !cleaned.create(work)) {
        err() << answer.errorString() << cleaned.errorString() << "\n";
        return 1;
    }
    error = RequestDownload(
        {url + kDownloadPath, config.clientKey, module.state().firmId, config.accountNumber},
        transferSettings(caBundle), prompter, answer);
    if (!error.isEmpty()) {
        err() << "download failed: " << error << "\n";
        return 1;
    }
    const double downloadSeconds = clock.restart() / 1000.0;
    const long downloadKb = highWaterKb();
    const QString keyword = FindValueInLines(QStringLiteral("response"), answer.firstLines());
    StripRecordLineBreaks(module, answer.path(), cleaned.path());
    const TimeImportResult imported = ImportDownloadedTime(module, cleaned.path(), true);
    const double importSeconds = clock.elapsed() / 1000.0;
    if (keyword != QLatin1String("time") || !imported.success) {
        err() << "import failed (" << keyword << "): " << imported.message << "\n";
        return 1;
    }
    out() << answer.size() << ' ' << imported.received << ' ' << downloadSeconds << ' '
          << importSeconds << ' ' << baseKb << ' ' << downloadKb << ' ' << highWaterKb() << ' '
          << peakResidentKb() << "\n";
    return 0;
}

// Bytes a record takes in the answer: measured on a small answer of the same records.
double bytesPerRecord(const QString& dir, const QString& caDir, int notes) {
    constexpr int kSample = 200;
    Stub stub;
    if (!stub.start(dir, caDir, kSample, notes))
        return 0;
    SilentPrompter prompter;
    AnswerFile answer;
    if (!answer.create(dir) ||
        !RequestDownload({stub.url() + kDownloadPath, QStringLiteral("{K}"), kFirmId, QString()},
                         transferSettings(caDir + QStringLiteral("ca.pem")), prompter, answer)
             .isEmpty())
        return 0;
    return double(answer.size()) / kSample;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("--child"))
        return child(args.mid(1));

    QList<int> sizes{10, 200};
    int notes = 8000;
    QString keep;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        const QString value = args.value(i + 1);
        if (a == QLatin1String("--sizes") && !value.isEmpty()) {
            sizes.clear();
            for (const QString& s : value.split(u',')) sizes << s.toInt();
            ++i;
        } else if (a == QLatin1String("--notes") && !value.isEmpty()) {
            notes = value.toInt();
            ++i;
        } else if (a == QLatin1String("--keep") && !value.isEmpty()) {
            keep = value;
            ++i;
        } else {
            err() << "Usage: download-bench [--sizes MB,MB,...] [--notes N] [--keep DIR]\n";
            return 2;
        }
    }

    QTemporaryDir temporary;
    const QString dir = keep.isEmpty() ? temporary.path() + u'/' : QDir(keep).absolutePath() + u'/';
    const QString caDir = dir + QStringLiteral("ca/");
    if (!QDir().mkpath(dir) ||
        !runTool(QStringLiteral("sh"), {QStringLiteral(MAKE_TEST_CA), caDir}))
        return 1;
    const double perRecord = bytesPerRecord(dir + QStringLiteral("sample/"), caDir, notes);
    if (perRecord <= 0) {
        err() << "roundtime-stub did not answer\n";
        return 1;
    }

    out() << "answer MiB   records   download s   import s   VmHWM MiB: before  download  "
             "all   ru_maxrss MiB\n";
    for (const int mb : sizes) {
        const QString run = dir + QStringLiteral("run%1/").arg(mb);
        const QString firm = run + QStringLiteral("firm/");
        const int records = qMax(1, int(mb * 1024.0 * 1024.0 / perRecord));
        Stub stub;
        if (!QDir().mkpath(run) ||
            !runTool(tool(QStringLiteral("ledgerwell-sample")),
                     {firm, QStringLiteral("--size"), QStringLiteral("tiny"),
                      QStringLiteral("--firm-id"), kFirmId}) ||
            !stub.start(run, caDir, records, notes))
            return 1;
        QProcess measured;
        measured.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        measured.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), stub.url(), firm, caDir + QStringLiteral("ca.pem"), run});
        if (!measured.waitForFinished(-1) || measured.exitCode() != 0)
            return 1;
        const QStringList f =
            QString::fromUtf8(measured.readAllStandardOutput()).trimmed().split(u' ');
        out() << QString::asprintf("%10.1f %9d %12.1f %10.1f %17.1f %9.1f %5.1f %15.1f\n",
                                   f.value(0).toDouble() / (1024.0 * 1024.0), f.value(1).toInt(),
                                   f.value(2).toDouble(), f.value(3).toDouble(),
                                   f.value(4).toDouble() / 1024.0, f.value(5).toDouble() / 1024.0,
                                   f.value(6).toDouble() / 1024.0, f.value(7).toDouble() / 1024.0);
        out().flush();
    }
    return 0;
}
