/*
 * Shows, changes or clears the proxy and firewall settings that transfers use. connectionCommand
 * picks the action by its first word and works from ctx.proxy, which runCli filled at start. A
 * change is parsed completely into a SetRequest first; then the lock is taken, the passwords are
 * read and the file is written, so an error at any step before the save leaves the file alone.
 * Passwords are shown only as set or not set, and an argument that may hold one is not repeated in
 * a message.
 */
#include "cli/commands.h"
#include "cli/consoleprompter.h"
#include "platform/singleinstance.h"
#include "platform/terminal.h"
#include "settings/connectsettings.h"

#include <QDir>
#include <QRegularExpression>
#include <optional>

namespace orva::cli {

namespace {

// Goes to `out` when help was asked for and to `err` after a wrong call. The option names are
// repeated in parseSet and the type names in kTypeNames, so they change together.
const char* const kConnectionUsage =
    "Usage: orvaadmin-cli connection show\n"
    "       orvaadmin-cli connection set OPTIONS\n"
    "       orvaadmin-cli connection clear [--yes|--no]\n"
    "OPTIONS (only the values given change):\n"
    "  --proxy-host HOST         web proxy (empty: none)\n"
    "  --proxy-port N            1 to 65535\n"
    "  --proxy-user USER\n"
    "  --proxy-password          ask for the proxy password without echo\n"
    "  --proxy-password-stdin    read it as one line from standard input\n"
    "  --firewall-type none|socks4|socks5|tunnel\n"
    "                            a new type also sets its usual port, unless\n"
    "                            --firewall-port is given\n"
    "  --firewall-host HOST      firewall (empty: none)\n"
    "  --firewall-port N         1 to 65535\n"
    "  --firewall-user USER\n"
    "  --firewall-password       ask for the firewall password without echo\n"
    "  --firewall-password-stdin read it as one line from standard input (after the proxy\n"
    "                            password when both are read so)\n"
    "  --firewall-data \"Name: value\"\n"
    "                            a header line sent only to a tunnelling firewall\n"
    "Passwords are never taken from the command line; an empty line clears one.\n";

// The index in this list is the number stored as firewallType: none is 0, socks4 is 1, socks5 is 2
// and tunnel is 3. Reordering it would change the meaning of saved settings.
const QStringList kTypeNames{QStringLiteral("none"), QStringLiteral("socks4"),
                             QStringLiteral("socks5"), QStringLiteral("tunnel")};

QString typeName(int type) {
    // The check protects the list access: a number that isFirewallType rejects is printed as it is
    // instead of being used as an index.
    return isFirewallType(type) ? kTypeNames[type]
                                : QStringLiteral("%1 (unknown; taken as none)").arg(type);
}

QString passwordState(const QString& password) {
    return password.isEmpty() ? QStringLiteral("(not set)") : QStringLiteral("(set)");
}

// A header's value may be a credential: only the names are shown.
QString dataSummary(const QString& data) {
    const QString line = data.trimmed();
    if (line.isEmpty())
        return QString();
    const qsizetype colon = line.indexOf(u':');
    // "X-Key: abc" becomes "X-Key: (hidden)". Without a colon, or with nothing before it, no part
    // can be told to be a name, so only "(set)" is shown.
    return colon <= 0 ? QStringLiteral("(set)") : line.left(colon) + QStringLiteral(": (hidden)");
}

// The values come from `p`; `file` supplies only the path and whether it exists. An absent file is
// normal and is marked as such.
void printSettings(const ProxySettings& p, const ConnectSettingsStore& file, CliContext& ctx) {
    ctx.out << "File:              " << QDir::toNativeSeparators(file.filePath())
            << (file.exists() ? "" : " (absent: the defaults)") << "\n"
            << "Proxy host:        " << p.host << "\n"
            << "Proxy port:        " << p.port << "\n"
            << "Proxy user:        " << p.user << "\n"
            << "Proxy password:    " << passwordState(p.password) << "\n"
            << "Firewall type:     " << typeName(p.firewallType) << "\n"
            << "Firewall host:     " << p.firewallHost << "\n"
            << "Firewall port:     " << p.firewallPort << "\n"
            << "Firewall user:     " << p.firewallUser << "\n"
            << "Firewall password: " << passwordState(p.firewallPassword) << "\n"
            << "Firewall data:     " << dataSummary(p.firewallData) << "\n";
}

std::optional<int> parsePort(const QString& text) {
    // The pattern comes first because toInt alone would also take a sign, as in "+80". Five digits
    // cannot overflow an int; "70000" passes the pattern and fails the range check, and so does
    // "0".
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int port = text.toInt();
    return port >= 1 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

// How one password is to be read.
enum class PasswordSource { Unchanged, Prompt, Stdin };

// Starts as a copy of the current settings, so options that are not given keep their values. For
// passwords parsing only notes how to read them; reading waits until the whole line has proved
// valid and the lock is held.
struct SetRequest {
    ProxySettings settings;
    PasswordSource proxyPassword = PasswordSource::Unchanged;
    PasswordSource firewallPassword = PasswordSource::Unchanged;
};

// Applies the options to `request->settings`. False with `why` on anything it cannot use;
// a password-like argument is never repeated in `why`.
bool parseSet(const QStringList& args, SetRequest* request, QString* why) {
    ProxySettings& s = request->settings;
    // Compared with the final type after the loop, together with portGiven, so the order of the
    // options does not matter: "--firewall-port 9000 --firewall-type socks5" keeps 9000. Naming
    // the type already in use leaves the port alone.
    const int typeBefore = s.firewallType;
    bool portGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& option = args[i];
        if (option == QStringLiteral("--proxy-password") ||
            option == QStringLiteral("--firewall-password")) {
            const bool proxy = option.startsWith(QStringLiteral("--proxy"));
            // A following word without "--" is probably a password typed by mistake. It is
            // refused, and the message names only the option, so the word is not printed again.
            if (i + 1 < args.size() && !args[i + 1].startsWith(QStringLiteral("--"))) {
                *why = option + QStringLiteral(
                                    " takes no value: the password is asked for without echo, "
                                    "never taken from the command line.");
                return false;
            }
            (proxy ? request->proxyPassword : request->firewallPassword) = PasswordSource::Prompt;
            continue;
        }
        if (option == QStringLiteral("--proxy-password-stdin")) {
            request->proxyPassword = PasswordSource::Stdin;
            continue;
        }
        if (option == QStringLiteral("--firewall-password-stdin")) {
            request->firewallPassword = PasswordSource::Stdin;
            continue;
        }
        // Catches forms such as "--proxy-password=abc". It has to stand after the exact names,
        // which begin the same way, and before the unknown-option message, which repeats the whole
        // word.
        if (option.startsWith(QStringLiteral("--proxy-password")) ||
            option.startsWith(QStringLiteral("--firewall-password"))) {
            *why = QStringLiteral(
                "Passwords are never taken from the command line (they would show in the "
                "process list and the shell history): use --proxy-password or "
                "--proxy-password-stdin, --firewall-password or --firewall-password-stdin.");
            return false;
        }
        // Every option listed here takes exactly one value. The last branch below handles
        // --firewall-data without testing for it, so a new name needs a branch of its own or its
        // value would end up there.
        static const QStringList kValued{
            QStringLiteral("--proxy-host"),    QStringLiteral("--proxy-port"),
            QStringLiteral("--proxy-user"),    QStringLiteral("--firewall-type"),
            QStringLiteral("--firewall-host"), QStringLiteral("--firewall-port"),
            QStringLiteral("--firewall-user"), QStringLiteral("--firewall-data")};
        if (!kValued.contains(option)) {
            *why = QStringLiteral("Unknown option: ") + option;
            return false;
        }
        if (i + 1 >= args.size()) {
            *why = option + QStringLiteral(" needs a value.");
            return false;
        }
        // The next word is the value even if it begins with "--". An empty one is accepted here,
        // and that is how a host is cleared; ports and types refuse it in their own checks.
        const QString value = args[++i];
        // Checked before any trimming, so a line break at the end is refused too. The firewall
        // data is one header line, and a break inside it would start another.
        if (value.contains(u'\r') || value.contains(u'\n')) {
            *why = option + QStringLiteral(" must be a single line.");
            return false;
        }
        if (option == QStringLiteral("--proxy-port") ||
            option == QStringLiteral("--firewall-port")) {
            const std::optional<int> port = parsePort(value);
            if (!port) {
                *why = QStringLiteral("Not a port from 1 to 65535: ") + value;
                return false;
            }
            if (option == QStringLiteral("--proxy-port")) {
                s.port = *port;
            } else {
                s.firewallPort = *port;
                portGiven = true;
            }
        } else if (option == QStringLiteral("--firewall-type")) {
            // indexOf gives -1 for a name that is not in the list, otherwise the number to store.
            // Lower-casing makes "SOCKS5" work as well.
            const int type = int(kTypeNames.indexOf(value.toLower()));
            if (type < 0) {
                *why =
                    QStringLiteral("Not a firewall type (none, socks4, socks5, tunnel): ") + value;
                return false;
            }
            s.firewallType = type;
        } else if (option == QStringLiteral("--proxy-host")) {
            s.host = value.trimmed();
        } else if (option == QStringLiteral("--proxy-user")) {
            s.user = value;
        } else if (option == QStringLiteral("--firewall-host")) {
            s.firewallHost = value.trimmed();
        } else if (option == QStringLiteral("--firewall-user")) {
            s.firewallUser = value;
        } else {
            s.firewallData = value.trimmed();
        }
    }
    // As the dialog does when its type list changes.
    if (s.firewallType != typeBefore && !portGiven)
        s.firewallPort = usualFirewallPort(s.firewallType);
    return true;
}

// 0 when read; otherwise the exit code, everything said already.
int readPassword(PasswordSource source, const QString& what, CliContext& ctx, QString* out) {
    if (source == PasswordSource::Unchanged)
        return kOk;
    // Without a terminal a hidden prompt is impossible, and silently taking a line of standard
    // input instead could use up input meant for something else. The message names the option that
    // reads it on purpose.
    if (source == PasswordSource::Prompt && !stdinIsTerminal()) {
        ctx.err << "There is no terminal to ask for the " << what << " password on; use --" << what
                << "-password-stdin.\n";
        return kUsage;
    }
    // Messages still in the stream's buffer must appear before the prompt, which the reader shows
    // itself.
    ctx.err.flush();
    const SecretLine line =
        ctx.readPassword(QStringLiteral("%1 password: ")
                             .arg(what == QStringLiteral("proxy") ? QStringLiteral("Proxy")
                                                                  : QStringLiteral("Firewall")));
    // Follows the shell convention for signals: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
    // 143. `out` has not been touched at this point.
    if (line.stoppedBy != 0) {
        ctx.err << "Stopped; the connection settings were not changed.\n";
        return 128 + line.stoppedBy;
    }
    *out = line.text;
    return kOk;
}

// Takes no lock, because it only prints what was read at start and writes nothing.
int showConnection(const QStringList& args, CliContext& ctx) {
    if (!args.isEmpty()) {
        ctx.err << kConnectionUsage;
        return kUsage;
    }
    printSettings(ctx.proxy, ConnectSettingsStore(ctx.settingsDir), ctx);
    return kOk;
}

int setConnection(const QStringList& args, CliContext& ctx) {
    SetRequest request{ctx.proxy};
    QString why;
    if (args.isEmpty()) {
        ctx.err << "connection set needs at least one option.\n" << kConnectionUsage;
        return kUsage;
    }
    // Wrong options are reported before the lock is taken, so a typing mistake is named even while
    // another instance is running.
    if (!parseSet(args, &request, &why)) {
        ctx.err << why << "\n" << kConnectionUsage;
        return kUsage;
    }
    // The desktop program and the service read the settings when they start: a change made
    // beside them would not reach their runs, and the dialog could write over it.
    SingleInstance lock(ctx.settingsDir);
    if (const int refused =
            lockSettings(lock, ctx, QStringLiteral("the connection settings were not changed")))
        return refused;
    // The proxy password is read first, then the firewall password; with both read from standard
    // input the first line is the proxy's, as the usage text says. Both are read before the save,
    // so stopping at the second prompt discards the first as well. An empty line is stored as an
    // empty password, which clears it.
    if (const int failed = readPassword(request.proxyPassword, QStringLiteral("proxy"), ctx,
                                        &request.settings.password))
        return failed;
    if (const int failed = readPassword(request.firewallPassword, QStringLiteral("firewall"), ctx,
                                        &request.settings.firewallPassword))
        return failed;
    ConnectSettingsStore file(ctx.settingsDir);
    if (!file.save(request.settings)) {
        ctx.err << "The connection settings could not be saved: " << file.errorString() << "\n";
        return kConfiguration;
    }
    // The context takes the new values only after the save has succeeded, so the printout shows
    // what was saved.
    ctx.proxy = request.settings;
    printSettings(ctx.proxy, file, ctx);
    return kOk;
}

int clearConnection(const QStringList& args, CliContext& ctx) {
    // Parsed by hand rather than with parseCommand. The last of --yes and --no wins and replaces
    // an answer given before the command word.
    for (const QString& a : args) {
        if (a == QStringLiteral("--yes")) {
            ctx.answers = 1;
        } else if (a == QStringLiteral("--no")) {
            ctx.answers = 2;
        } else {
            ctx.err << kConnectionUsage;
            return kUsage;
        }
    }
    // Locked before the question, so nobody is asked to confirm a change that would then be
    // refused.
    SingleInstance lock(ctx.settingsDir);
    if (const int refused =
            lockSettings(lock, ctx, QStringLiteral("the connection settings were not changed")))
        return refused;
    // The cast relies on the numbers in ctx.answers (0 ask, 1 yes, 2 no) matching the values of
    // ConsolePrompter::Answers.
    ConsolePrompter prompter(ctx.err, static_cast<ConsolePrompter::Answers>(ctx.answers),
                             interactiveTerminal(), false);
    prompter.setQuiet(ctx.verbosity == 0);
    // Declining is a normal end, not a failure: the file stays as it is and the exit code is kOk.
    if (!prompter.askYesNo(QStringLiteral("Are you sure you wish to restore all connection "
                                          "values to their default settings?"),
                           QStringLiteral("Confirm"))) {
        ctx.err << "Nothing was changed.\n";
        return kOk;
    }
    ConnectSettingsStore file(ctx.settingsDir);
    if (!file.reset(&ctx.proxy)) {
        ctx.err << file.errorString() << "\n";
        return kConfiguration;
    }
    ctx.out << "Custom settings have been cleared.\n";
    return kOk;
}

}  // namespace

int connectionCommand(const QStringList& args, CliContext& ctx) {
    // Before "--" only: after it a value may be anything.
    const QStringList options = args.mid(0, args.indexOf(QStringLiteral("--")));
    // Without a "--" indexOf returns -1, and mid with the length -1 takes the whole list, so help
    // is then looked for in all the words.
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
        ctx.out << kConnectionUsage;
        return kOk;
    }
    // value(0) gives an empty string when there are no arguments; it matches no action, so the
    // call ends at the usage text instead of reading past the list.
    const QString action = args.value(0);
    if (action == QStringLiteral("show"))
        return showConnection(args.mid(1), ctx);
    if (action == QStringLiteral("set"))
        return setConnection(args.mid(1), ctx);
    if (action == QStringLiteral("clear"))
        return clearConnection(args.mid(1), ctx);
    ctx.err << kConnectionUsage;
    return kUsage;
}

}  // namespace orva::cli
