/*
 * Gives a command its argument parsing, its --help text and its usage errors from one CommandUsage
 * description. parseCommand adds the common options to the command's own, parses, and then either
 * answers the call itself with an exit code or stores the common options in the context and lets
 * the command go on. The command reads its own options and arguments from the same parser
 * afterwards.
 */
#include "cli/commandparser.h"

namespace orva::cli {

namespace {
// These objects serve both to register an option and to ask for it with isSet, so each spelling
// exists once.
const QCommandLineOption kHelp({QStringLiteral("h"), QStringLiteral("help")},
                               QStringLiteral("show this text"));
const QCommandLineOption kYes(QStringLiteral("yes"), QStringLiteral("answer every question Yes"));
const QCommandLineOption kNo(QStringLiteral("no"), QStringLiteral("answer every question No"));
const QCommandLineOption kQuiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                QStringLiteral("no status lines and no progress"));
const QCommandLineOption kVerbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                  QStringLiteral("also the program's internal log lines"));

// Builds the left column of the help: an option with the names "o" and "out" and the value name
// DIR becomes "-o, --out DIR".
QString optionNames(const QCommandLineOption& option) {
    QStringList names;
    for (const QString& n : option.names())
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QStringLiteral(" ") + option.valueName();
    return text;
}

QString helpText(const CommandUsage& usage, const QList<QCommandLineOption>& options) {
    QString text =
        usageLine(usage) + QStringLiteral("\n\n") + usage.summary + QStringLiteral("\n\n");
    text += QStringLiteral("Options:\n");
    for (const QCommandLineOption& o : options) {
        const QString names = optionNames(o);
        // Names of up to 18 characters are padded and share a line with their description; longer
        // ones push it to the next line. leftJustified does not shorten them.
        text +=
            QStringLiteral("  ") + names.leftJustified(18) +
            (names.size() > 18 ? QStringLiteral("\n") + QString(20, u' ') : QStringLiteral(" ")) +
            o.description() + QStringLiteral("\n");
    }
    text += QStringLiteral("Put \"--\" before an argument that begins with \"-\".\n");
    return text;
}
}  // namespace

QString usageLine(const CommandUsage& usage) {
    return QStringLiteral("Usage: orvaadmin-cli [switches] ") + usage.synopsis;
}

int usageError(const CommandUsage& usage, const QString& why, CliContext& ctx) {
    ctx.err << "orvaadmin-cli " << usage.name << ": " << why << "\n"
            << usageLine(usage) << "\n"
            << "Try 'orvaadmin-cli " << usage.name << " --help'.\n";
    return kUsage;
}

std::optional<int> parseCommand(QCommandLineParser& parser, const CommandUsage& usage,
                                const QStringList& args, CliContext& ctx) {
    // "-silent" is read as "--silent", so the desktop's spelling of a switch works too, and a
    // typo such as "-tset1" is one unknown option rather than five letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // A command must not define q, v, h or their long forms itself, nor yes and no when it sets
    // `answers`: Qt refuses a name that is registered twice.
    QList<QCommandLineOption> options = usage.options;
    if (usage.answers)
        options << kYes << kNo;
    options << kQuiet << kVerbose << kHelp;
    for (const QCommandLineOption& o : options) parser.addOption(o);
    // parse only reports a failure, whereas process would print and end the program itself. It
    // skips the first word as the program name, so one has to be put in front.
    if (!parser.parse(QStringList{QStringLiteral("orvaadmin-cli")} + args))
        return usageError(usage, parser.errorText(), ctx);
    // Checked before the arguments are counted, so "remove --help" works without a FIRM.
    if (parser.isSet(kHelp)) {
        ctx.out << helpText(usage, options);
        return kOk;
    }
    if (parser.isSet(kQuiet) && parser.isSet(kVerbose))
        return usageError(usage, QStringLiteral("--quiet and --verbose exclude each other."), ctx);
    // Only an option given here replaces the level from the global switches: "-v remove -q 1" ends
    // at 0, and "-v remove 1" stays at 2.
    if (parser.isSet(kQuiet) || parser.isSet(kVerbose)) {
        ctx.verbosity = parser.isSet(kQuiet) ? 0 : 2;
        applyVerbosity(ctx.verbosity);
    }
    // --yes and --no are registered only for commands that ask questions, and isSet may be used
    // only on registered options. An answer given here overrides the global one.
    if (usage.answers) {
        if (parser.isSet(kYes) && parser.isSet(kNo))
            return usageError(usage, QStringLiteral("--yes and --no exclude each other."), ctx);
        if (parser.isSet(kYes))
            ctx.answers = 1;
        else if (parser.isSet(kNo))
            ctx.answers = 2;
    }
    const qsizetype count = parser.positionalArguments().size();
    if (count < usage.minArguments)
        return usageError(usage, QStringLiteral("too few arguments."), ctx);
    // The index maxArguments is the first surplus argument: with a maximum of 1, "remove 1 2"
    // names "2".
    if (count > usage.maxArguments)
        return usageError(usage,
                          QStringLiteral("unexpected argument \"%1\".")
                              .arg(parser.positionalArguments().value(usage.maxArguments)),
                          ctx);
    return std::nullopt;
}

}  // namespace orva::cli
