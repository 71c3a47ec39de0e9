/*
 * Lists the recorded firms as text or, with --json, as one JSON array. Arguments are handled
 * first, then the settings are loaded, and firmViews turns them into FirmView values that both
 * output forms share. Nothing is saved and no settings lock is requested here.
 */
#include "cli/commandparser.h"
#include "cli/commands.h"
#include "cli/firmview.h"
#include "settings/firmsettings.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace orva::cli {

int firmsCommand(const QStringList& args, CliContext& ctx) {
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("print the firms as a JSON array"));
    const CommandUsage usage{
        QStringLiteral("firms"),
        QStringLiteral("firms [--json]"),
        QStringLiteral("Lists the recorded firms: position and name, firm key, data directory, "
                       "schedule, the last run's time and result, the last successful run and "
                       "the next due time."),
        {jsonOption},
        0,
        0};
    QCommandLineParser parser;
    // A value means the command is already finished, and it is the exit code to return.
    if (const std::optional<int> done = parseCommand(parser, usage, args, ctx))
        return *done;
    FirmSettingsStore store(ctx.settingsDir, ctx.config.settingsKey.toUtf8());
    if (!loadStore(store, ctx))
        return kConfiguration;
    const QList<FirmView> views = firmViews(store, QDateTime::currentDateTime());
    if (parser.isSet(jsonOption)) {
        QJsonArray list;
        for (const FirmView& v : views) list.append(firmJson(v));
        ctx.out << QJsonDocument(list).toJson(QJsonDocument::Indented);
        return kOk;
    }
    for (const FirmView& v : views) printFirm(v, ctx.out);
    // With --json an empty list has already been printed as an empty array. Here the note goes to
    // ctx.err, so ctx.out stays empty, and the exit code is still kOk.
    if (views.isEmpty())
        ctx.err << "No firms are recorded in " << QDir::toNativeSeparators(store.settingsFilePath())
                << ".\n";
    return kOk;
}

}  // namespace orva::cli
