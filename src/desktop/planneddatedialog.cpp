/*
 * Builds a fixed-size modal dialog around a project's two planned dates and hands back what is
 * left in the fields. DialogPlannedDateConfirmer makes a new dialog for each request, fills it,
 * runs it and copies the results into the structure it was given. A field's text is checked when
 * the field is left and again on Yes, where the order and age of the dates are checked too.
 * Refusing goes through reject(), which empties both dates before the caller reads them.
 */
#include "desktop/planneddatedialog.h"

#include "desktop/dateentry.h"
#include "platform/clock.h"
#include "platform/prompter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orva::desktop {

namespace {
constexpr int kWidth = 480;

const QString kStartAfterFinish =
    QStringLiteral("The start date must be prior to the end date.  Input a new start date.");
const QString kOldDates = QStringLiteral(
    "The planned start you entered is over 5 years in the past.\n\r        Do you want to "
    "continue with these dates?");

QLineEdit* codeField(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    // Greyed like the dialog's face: shown, not edited.
    QPalette grey = field->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    field->setPalette(grey);
    // Room for twelve zeros in the field's own font, plus 12 pixels for the frame and margins. A
    // longer code is held whole but may show only in part.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QString(12, u'0')) + 12);
    return field;
}

// A name as it is: no mnemonic, no markup; one too long for the dialog ends in "..." instead
// of widening it.
class NameLabel : public QLabel {
public:
    NameLabel(const char* name, QWidget* parent) : QLabel(parent) {
        setObjectName(QString::fromLatin1(name));
        setTextFormat(Qt::PlainText);
        // Ignored lets the layout give the label less width than its text asks for; the stretch on
        // column 2 then hands it whatever the codes leave over.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    // Replaces QLabel's own drawing, so an alignment set on the label has no effect here. The text
    // is shortened afresh at each paint to fit the current width, and text() keeps the full name.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};
}  // namespace

// The child widgets are given this dialog as parent, so Qt deletes them with it. The order of
// creation is also the Tab order: start date, finish date, check box, Yes, No.
TfmPlannedDateConfirm::TfmPlannedDateConfirm(Prompter& prompter, const Clock& clock,
                                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_prompter(prompter),
      m_clock(clock) {
    setObjectName(QStringLiteral("fmPlannedDateConfirm"));
    setWindowTitle(QStringLiteral("Planned Date Confirmation"));

    m_edtClient = codeField("edtClient", this);
    m_edtEngagement = codeField("edtEngagement", this);
    m_edtProject = codeField("edtProject", this);
    m_lblClientName = new NameLabel("lblClientName", this);
    m_lblTemplateName = new NameLabel("lblTemplateName", this);

    m_startEntry = new DateEntry(clock, this);
    m_startEntry->setObjectName(QStringLiteral("edtStartDate"));
    m_finishEntry = new DateEntry(clock, this);
    m_finishEntry->setObjectName(QStringLiteral("edtFinishDate"));

    auto* question = new QLabel(QStringLiteral("Do you accept the project planned dates?"), this);
    m_chkAcceptAll = new QCheckBox(QStringLiteral("Accept all project planned dates"), this);
    m_chkAcceptAll->setObjectName(QStringLiteral("chkAcceptAll"));

    m_btnYes = new QPushButton(QStringLiteral("&Yes"), this);
    m_btnYes->setObjectName(QStringLiteral("btnYes"));
    m_btnYes->setDefault(true);
    m_btnNo = new QPushButton(QStringLiteral("&No"), this);
    m_btnNo->setObjectName(QStringLiteral("btnNo"));
    // A click on No must not first complain about the field it leaves: No drops the dates.
    m_btnNo->setFocusPolicy(Qt::TabFocus);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(8);
    const auto label = [this, fields](const char* text, int row, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setBuddy(buddy);
        fields->addWidget(l, row, 0);
    };
    label("Client:", 0, m_edtClient);
    fields->addWidget(m_edtClient, 0, 1);
    fields->addWidget(m_lblClientName, 0, 2);
    label("Engagement:", 1, m_edtEngagement);
    fields->addWidget(m_edtEngagement, 1, 1);
    label("Project:", 2, m_edtProject);
    fields->addWidget(m_edtProject, 2, 1);
    fields->addWidget(m_lblTemplateName, 2, 2);
    label("Planned start date:", 3, m_startEntry);
    // Spans the code and name columns, so that a wide date entry does not widen the code column.
    fields->addWidget(m_startEntry, 3, 1, 1, 2, Qt::AlignLeft);
    label("Planned finish date:", 4, m_finishEntry);
    fields->addWidget(m_finishEntry, 4, 1, 1, 2, Qt::AlignLeft);
    fields->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnYes);
    buttons->addWidget(m_btnNo);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(10);
    layout->addWidget(question);
    layout->addWidget(m_chkAcceptAll);
    layout->addStretch();
    layout->addLayout(buttons);

    // Starts as the smaller variant, so the size is fixed even before load() is called.
    setOfferAcceptAll(false);

    connect(m_btnYes, &QPushButton::clicked, this, &TfmPlannedDateConfirm::btnYesClick);
    connect(m_btnNo, &QPushButton::clicked, this, &TfmPlannedDateConfirm::btnNoClick);
    connect(m_startEntry, &DateEntry::left, this,
            [this] { fieldLeft(m_startEntry, QStringLiteral("start")); });
    connect(m_finishEntry, &DateEntry::left, this,
            [this] { fieldLeft(m_finishEntry, QStringLiteral("finish")); });
}

// Clears the tick first, so one from an earlier load cannot carry over. The window is 480 by 240
// without the box and 480 by 270 with it.
void TfmPlannedDateConfirm::setOfferAcceptAll(bool offer) {
    m_chkAcceptAll->setChecked(false);
    m_chkAcceptAll->setVisible(offer);
    setFixedSize(kWidth, offer ? kAcceptAllHeight : kHeight);
}

void TfmPlannedDateConfirm::setDateFormat(const QString& format) {
    m_startEntry->setDateFormat(format);
    m_finishEntry->setDateFormat(format);
}

void TfmPlannedDateConfirm::load(const lw::PlannedDateConfirmation& c) {
    m_edtClient->setText(c.clientId);
    m_edtEngagement->setText(c.engagement);
    m_edtProject->setText(c.project);
    for (const auto& [label, name] :
         {std::pair{m_lblClientName, c.clientName}, std::pair{m_lblTemplateName, c.templateName}}) {
        label->setText(name);
        // The label may cut the name short; the tooltip shows it whole.
        label->setToolTip(name);
    }
    m_startEntry->setDate(c.start);
    m_finishEntry->setDate(c.finish);
    setOfferAcceptAll(c.offerAcceptAll);
}

bool TfmPlannedDateConfirm::ask() {
    return exec() == QDialog::Accepted;
}

QDate TfmPlannedDateConfirm::startDate() const {
    return m_startEntry->date();
}

QDate TfmPlannedDateConfirm::finishDate() const {
    return m_finishEntry->date();
}

// Asks isHidden(), not isVisible(), because the answer is read after the dialog has closed. By
// then no child is visible, but isHidden() is still false for a box that was offered.
bool TfmPlannedDateConfirm::acceptAll() const {
    return !m_chkAcceptAll->isHidden() && m_chkAcceptAll->isChecked();
}

// Refuses only the NotADate state. Every other state passes, so a field can pass without holding a
// valid date, and btnYesClick() tests isValid() before it compares.
bool TfmPlannedDateConfirm::checkEntry(DateEntry* entry, const QString& which) {
    if (entry->contents().state != MaskedDate::State::NotADate)
        return true;
    m_prompter.showMessage(QStringLiteral("Invalid Date. Please re-enter the %1 date").arg(which),
                           QString());
    entry->edit()->setFocus(Qt::OtherFocusReason);
    // Selecting everything lets the next typing replace the refused text.
    entry->edit()->selectAll();
    return false;
}

// Showing the message can itself move the focus and bring another call here, which the flag turns
// away. A field left while the dialog is not on screen raises no message.
void TfmPlannedDateConfirm::fieldLeft(DateEntry* entry, const QString& which) {
    if (m_reporting || !isVisible())
        return;
    m_reporting = true;
    checkEntry(entry, which);
    m_reporting = false;
}

// Each failed check returns with the dialog still open, so accept() is reached only when all have
// passed. A bad start date is reported alone; the finish field is not looked at until the start is
// right.
void TfmPlannedDateConfirm::btnYesClick() {
    if (!checkEntry(m_startEntry, QStringLiteral("start")) ||
        !checkEntry(m_finishEntry, QStringLiteral("finish")))
        return;
    const QDate start = startDate();
    const QDate finish = finishDate();
    // Equal dates are refused as well: 10 May to 10 May fails, 10 May to 11 May passes. With one
    // date missing there is no order to check.
    if (start.isValid() && finish.isValid() && start >= finish) {
        m_prompter.showMessage(kStartAfterFinish, QString());
        m_startEntry->edit()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // With today at 15 June 2024 the limit is 15 June 2019: that day itself passes without a
    // question, while 14 June 2019 asks. Either date can trigger it.
    const QDate fiveYearsAgo = m_clock.now().date().addYears(-5);
    const bool old =
        (start.isValid() && start < fiveYearsAgo) || (finish.isValid() && finish < fiveYearsAgo);
    if (old && !m_prompter.askYesNo(kOldDates, QStringLiteral("Confirm"))) {
        m_startEntry->edit()->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

void TfmPlannedDateConfirm::btnNoClick() {
    reject();
}

// The dates are emptied before the base class closes the dialog, so startDate() and finishDate()
// give null dates once ask() has returned. The check box keeps its tick.
void TfmPlannedDateConfirm::reject() {
    m_startEntry->setDate(QDate());
    m_finishEntry->setDate(QDate());
    QDialog::reject();
}

void TfmPlannedDateConfirm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they must not move the focus or the selection.
    if (!event->spontaneous())
        FormShow();
}

void TfmPlannedDateConfirm::FormShow() {
    m_startEntry->edit()->setFocus();
    m_startEntry->edit()->selectAll();
}

// The dialog's widgets outlive its closing, so the fields can still be read after ask(). The dates
// in `c` are overwritten for either answer: a start of 3 March comes back null after No.
bool DialogPlannedDateConfirmer::confirmPlannedDates(lw::PlannedDateConfirmation& c) {
    TfmPlannedDateConfirm dialog(m_prompter, m_clock, m_parent);
    dialog.load(c);
    const bool yes = dialog.ask();
    c.start = dialog.startDate();
    c.finish = dialog.finishDate();
    c.acceptAll = dialog.acceptAll();
    return yes;
}

}  // namespace orva::desktop
