// orvaadmin-cli sync as a person runs it (without --silent): the confirmation question, which
// names the firm and the server, is answered by --yes or --no (no terminal to ask on); without
// either nothing is started and the command fails; the run's log is printed.

#include "stubfixture.h"

using namespace orva;
using namespace orva::test;

namespace {
const QString kQuestionEnd = QStringLiteral("Are you sure you want to continue with this process?");

class CliSyncTest : public StubBackendTest {};
}  // namespace

TEST_P(CliSyncTest, TheCliSyncAsksFirstAndRunsOnlyWhenTheAnswerIsYes) {
    QJsonArray records;
    for (int i = 0; i < 5; ++i)
        records.append(record("AP003", "ONEIL001", "CONS-26", "CONS", 25 + i, 40000 + i));
    startStub(QJsonObject{
        {"downloads", QJsonArray{QJsonObject{{"response", "time"}, {"records", records}}}},
        {"upload", QJsonObject{{"status", "ok"}}}});
    writeFile(home() + QStringLiteral("orvaadmin.conf"),
              "[Transfer]\nCABundle=" + m_config.caBundle.toUtf8() +
                  "\n[Service]\nAccountNumber=10042\n");
    const auto imported = [this] {
        return scalar(QStringLiteral("SELECT count(*) FROM TIME WHERE ExtReference >= 40000"))
            .toInt();
    };

    // --no, and no answer at all without a terminal to ask on: nothing is started; only the
    // answer given is a success.
    for (const QStringList& answer : {QStringList{QStringLiteral("--no")}, QStringList{}}) {
        SCOPED_TRACE(answer.join(u' ').toStdString());
        QProcess cli;
        ASSERT_TRUE(startCliProcess(
            cli, QStringList{QStringLiteral("sync"), QStringLiteral("1")} + answer));
        ASSERT_TRUE(cli.waitForFinished(60000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        if (answer.isEmpty()) {
            EXPECT_EQ(cli.exitCode(), 2) << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("pass --yes"))) << err.toStdString();
            EXPECT_FALSE(err.contains(kQuestionEnd)) << err.toStdString();
        } else {
            EXPECT_EQ(cli.exitCode(), 0) << err.toStdString();
            EXPECT_TRUE(err.contains(kQuestionEnd + QStringLiteral(" [no]"))) << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("No run was started."))) << err.toStdString();
        }
        EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(QDir(recordDir()).entryList(QDir::Files).isEmpty())
            << "the service was reached";
        EXPECT_EQ(imported(), 0);
    }

    QProcess cli;
    ASSERT_TRUE(startCliProcess(
        cli, {QStringLiteral("sync"), QStringLiteral("1"), QStringLiteral("--yes")}));
    ASSERT_TRUE(cli.waitForFinished(120000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    EXPECT_EQ(cli.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(kQuestionEnd + QStringLiteral(" [yes]"))) << err.toStdString();
    // The question says which firm goes to which server.
    const qsizetype question = err.indexOf(QStringLiteral("Confirm: "));
    const QString preface = err.left(question);
    EXPECT_TRUE(preface.contains(QStringLiteral("Firm: Firm (%1)").arg(firmDir())))
        << err.toStdString();
    EXPECT_TRUE(preface.contains(QStringLiteral("Server: https://127.0.0.1:%1\n").arg(m_port)))
        << err.toStdString();
    EXPECT_EQ(imported(), 5);
    EXPECT_EQ(recorded(QStringLiteral("upload.json")).size(), 1);
    // The log of this run, printed whole: the text of the log file it names.
    EXPECT_TRUE(out.contains(QStringLiteral("Upload status = OK"))) << out.toStdString();
    const qsizetype at = err.indexOf(QStringLiteral("Log: "));
    ASSERT_GE(at, 0) << err.toStdString();
    const QString logPath = err.mid(at + 5, err.indexOf(u'\n', at) - at - 5);
    EXPECT_EQ(out, QString::fromUtf8(readFile(logPath))) << logPath.toStdString();
}

ORVA_STUB_ON_EVERY_BACKEND(CliSyncTest);
