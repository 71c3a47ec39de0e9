/*
 * Reports who holds the settings directory and how the recorded firms stand, as text or as JSON.
 * statusCommand first asks settingsHolder about the lock, then loads the store and turns it into
 * firm views; both output forms are built from that same holder and those same views. An unusable
 * directory or store ends the command before anything is written to the output.
 */
#include "cli/commandparser.h"
#include "cli/commands.h"
#include "cli/firmview.h"
#include "platform/filelock.h"
#include "platform/singleinstance.h"
#include "settings/firmsettings.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace orva::cli {

namespace {

// Who holds the settings directory: the desktop program, the service, or a command such as
// `sync` while it runs. Each writes its process id, program name and host into the lock file.
struct Holder {
    bool held = false;
    // Stays 0 when the lock file gives no number; the text then leaves the process out and the
    // JSON writes null.
    qint64 pid = 0;
    QString program;
    QString host;
};

// Taking the lock for a moment is the only sure test: a lock file stays behind after its
// holder ends, and only the kernel knows whether the lock on it is still held.
std::optional<Holder> settingsHolder(const QString& settingsDir, CliContext& ctx) {
    SingleInstance probe(settingsDir);
    if (probe.tryLockOnly())
        return Holder{};
    // A refused lock has two causes: someone else holds it, or the directory cannot be used at
    // all. Only the first answers the question, so the second is reported and ends the command.
    if (!probe.heldByAnother()) {
        ctx.err << "The settings directory " << QDir::toNativeSeparators(settingsDir)
                << " cannot be used (" << probe.errorString()
                << "). Make it writable for this user, then try again.\n";
        return std::nullopt;
    }
    // One item per line: process id, program, host. value() gives an empty array past the end, so
    // an empty or short file yields pid 0 and empty names while the directory still counts as
    // held.
    const QList<QByteArray> info =
        ExclusiveFileLock::readHolderInfo(SingleInstance::lockPathFor(settingsDir)).split('\n');
    Holder h{true, info.value(0).trimmed().toLongLong(), QString::fromUtf8(info.value(1).trimmed()),
             QString::fromUtf8(info.value(2).trimmed())};
    return h;
}

// Null when nobody holds the directory. Otherwise all three keys are present, with null for what
// the lock file did not tell, so a reader need not test for missing keys.
QJsonValue holderJson(const Holder& h) {
    if (!h.held)
        return QJsonValue();
    QJsonObject o{{QStringLiteral("program"), h.program.isEmpty() ? QJsonValue() : h.program},
                  {QStringLiteral("host"), h.host.isEmpty() ? QJsonValue() : h.host}};
    o.insert(QStringLiteral("pid"), h.pid > 0 ? QJsonValue(h.pid) : QJsonValue());
    return o;
}

QString holderText(const Holder& h) {
    if (!h.held)
        return QStringLiteral("no (neither the desktop program nor the service is running)");
    // The service and the single commands share one program name, so the text can only offer both.
    QString who = h.program == QStringLiteral("orvaadmin-cli")
                      ? QStringLiteral("orvaadmin-cli (the service, or a command such as sync)")
                  : h.program.isEmpty() ? QStringLiteral("another instance")
                                        : h.program;
    if (h.pid > 0)
        who += QStringLiteral(", process %1").arg(h.pid);
    if (!h.host.isEmpty())
        who += QStringLiteral(" on ") + h.host;
    return QStringLiteral("yes, by ") + who;
}

}  // namespace

int statusCommand(const QStringList& args, CliContext& ctx) {
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("print the state as a JSON object"));
    const CommandUsage usage{
        QStringLiteral("status"),
        QStringLiteral("status [--json]"),
        QStringLiteral("Shows the overall state: the settings directory, whether the desktop "
                       "program or the service holds it, and for each recorded firm its last "
                       "run's time and result and its next due time."),
        {jsonOption},
        0,
        0};
    QCommandLineParser parser;
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    const std::optional<Holder> holder = settingsHolder(ctx.settingsDir, ctx);
    if (!holder)
        return kConfiguration;
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    if (!loadStore(store, ctx))
        return kConfiguration;
    // The time is taken once, so that all firms are judged against the same moment.
    const QList<FirmView> views = firmViews(store, QDateTime::currentDateTime());
    if (parser.isSet(jsonOption)) {
        QJsonArray firms;
        for (const FirmView& v : views) firms.append(firmJson(v));
        // The directory keeps forward slashes here; only the text form uses the platform's
        // separators.
        const QJsonObject state{
            {QStringLiteral("settingsDirectory"), QDir::cleanPath(ctx.settingsDir)},
            {QStringLiteral("settingsFile"), store.settingsFilePath()},
            {QStringLiteral("inUse"), holder->held},
            {QStringLiteral("holder"), holderJson(*holder)},
            {QStringLiteral("firms"), firms}};
        ctx.out << QJsonDocument(state).toJson(QJsonDocument::Indented);
        // A held directory is a normal answer, not an error: the exit code is the same either way.
        return kOk;
    }
    ctx.out << "Settings directory: " << QDir::toNativeSeparators(QDir::cleanPath(ctx.settingsDir))
            << "\n"
            << "Held:               " << holderText(*holder) << "\n"
            << "Firms recorded:     " << views.size() << "\n";
    for (const FirmView& v : views) {
        ctx.out << "\n";
        printFirm(v, ctx.out);
    }
    return kOk;
}

}  // namespace orva::cli
