/*
 * Shows a text file in a modal, read-only viewer. showLogFile() loads through loadLogFile() first
 * and opens the dialog only on success; a failure goes to the prompter as a message. Line breaks
 * are brought to one form before the text reaches the widget.
 */
#include "desktop/logviewer.h"

#include "desktop/modalexec.h"

#include "platform/prompter.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::desktop {

namespace {
constexpr int kWidth = 578;
constexpr int kHeight = 470;
constexpr int kButtonPanelHeight = 57;
constexpr int kFontPixels = 12;
}  // namespace

// The prompter is held by reference and must outlive the dialog.
TfrmLog::TfrmLog(Prompter& prompter, QWidget* parent) : QDialog(parent), m_prompter(prompter) {
    setObjectName(QStringLiteral("frmLog"));
    setSizeGripEnabled(true);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("logText"));
    m_text->setReadOnly(true);
    // The log lines up its columns with blanks, so it needs a fixed pitch and no wrapping.
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(kFontPixels);
    m_text->setFont(fixed);

    m_btnOK = new QPushButton(QStringLiteral("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);

    auto* panel = new QWidget(this);
    panel->setFixedHeight(kButtonPanelHeight);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addStretch();
    panelLayout->addWidget(m_btnOK);
    panelLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_text, 1);
    layout->addWidget(panel);
    resize(kWidth, kHeight);

    connect(m_btnOK, &QPushButton::clicked, this, &TfrmLog::btnOKClick);
}

bool TfrmLog::loadLogFile(const QString& path, QString* error) {
    // Text and caption are replaced before the file is opened, so after a failure no earlier log
    // remains under the new name.
    m_text->clear();
    setWindowTitle(path);
    QFile file(path);
    // The file is opened without the Text flag, so carriage returns arrive as written and are
    // converted below.
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error =
                QStringLiteral("The log file %1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    // The run writes UTF-8 lines ending in CR LF; a lone CR is a break too.
    QString text = QString::fromUtf8(file.readAll());
    // The pairs must go first. Replacing single CRs first would turn one CR LF into two line
    // feeds, and a blank line would follow every line of the log.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    m_text->setPlainText(text);
    return true;
}

void TfrmLog::showLogFile(const QString& path) {
    QString error;
    if (!loadLogFile(path, &error)) {
        m_prompter.showMessage(error, QStringLiteral("Error"));
        return;
    }
    // Reached only with a loaded file; the lambda passes on the result of exec().
    execThenRefocus([this] { return exec(); });
}

void TfrmLog::btnOKClick() {
    accept();
}

}  // namespace orva::desktop
