/*
 * Edits a daily or weekly schedule that lives in two places, the controls and m_state.
 * stateOfControls() reads the controls on top of a copy of m_state, and showState() writes m_state
 * back to them. Showing the dialog captures the values to return to, OK takes the controls over
 * and renews the description, and Cancel goes back through the state's cancel(). The firm's
 * settings are reached only in the calls that are handed a store.
 */
#include "desktop/schedulesetup.h"

#include "platform/prompter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace orva::desktop {

// The flags ask for a title bar without a close button; Cancel and Escape still leave the dialog.
TfrmScheduleSetup::TfrmScheduleSetup(Prompter& prompter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_prompter(prompter) {
    setObjectName(QStringLiteral("frmScheduleSetup"));
    setWindowTitle(QStringLiteral("Schedule Setup"));

    auto* lblFrequency = new QLabel(QStringLiteral("Frequency:"), this);
    m_rdbDaily = new QRadioButton(QStringLiteral("Daily"), this);
    m_rdbDaily->setObjectName(QStringLiteral("rdbDaily"));
    m_rdbWeekly = new QRadioButton(QStringLiteral("Weekly"), this);
    m_rdbWeekly->setObjectName(QStringLiteral("rdbWeekly"));
    m_rdbDaily->setChecked(true);

    m_dayList = new QComboBox(this);
    m_dayList->setObjectName(QStringLiteral("dayList"));
    m_dayList->addItems(ui::ScheduleState::dayNames());
    m_dayList->setMaxVisibleItems(8);
    m_dayList->setCurrentIndex(0);
    // Agrees with Daily being checked at the start; rdbDailyWeeklyClick() switches the list from
    // then on.
    m_dayList->setEnabled(false);

    auto* lblTime = new QLabel(QStringLiteral("Time:"), this);
    m_timePicker = new QTimeEdit(this);
    m_timePicker->setObjectName(QStringLiteral("timePicker"));
    // The stored value is English whatever the desktop's language, so the picker is too.
    m_timePicker->setLocale(QLocale::c());
    m_timePicker->setDisplayFormat(QStringLiteral("hh:mm AP"));
    m_timePicker->setTime(m_state.time);
    lblTime->setBuddy(m_timePicker);

    auto* note = new QLabel(QStringLiteral("Please ensure this schedule does not conflict with "
                                           "other automated maintenance processes such as "
                                           "system backup or virus scanning."),
                            this);
    note->setWordWrap(true);

    m_btnOK = new QPushButton(QStringLiteral("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    m_btnHelp->setObjectName(QStringLiteral("btnHelp"));

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->addWidget(lblFrequency, 0, 0);
    fields->addWidget(m_rdbDaily, 0, 1);
    fields->addWidget(m_rdbWeekly, 1, 1);
    fields->addWidget(m_dayList, 1, 2);
    fields->addWidget(lblTime, 2, 0);
    fields->addWidget(m_timePicker, 2, 1, 1, 2, Qt::AlignLeft);
    fields->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(8);
    layout->addWidget(note);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The fixed width gives the wrapped text a definite height, from which the layout works out
    // the dialog's fixed size.
    note->setFixedWidth(340);

    // clicked is sent for the user's clicks but not for setChecked(), so showState() has to call
    // the slot itself.
    connect(m_rdbDaily, &QRadioButton::clicked, this, &TfrmScheduleSetup::rdbDailyWeeklyClick);
    connect(m_rdbWeekly, &QRadioButton::clicked, this, &TfrmScheduleSetup::rdbDailyWeeklyClick);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmScheduleSetup::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmScheduleSetup::btnCancelClick);
    connect(m_btnHelp, &QPushButton::clicked, this, &TfrmScheduleSetup::btnHelpClick);
}

// Starts from a copy of m_state so that what has no control, such as the description, is carried
// along.
ui::ScheduleState TfrmScheduleSetup::stateOfControls() const {
    ui::ScheduleState state = m_state;
    state.daily = m_rdbDaily->isChecked();
    state.dayIndex = m_dayList->currentIndex();
    state.time = m_timePicker->time();
    return state;
}

void TfrmScheduleSetup::showState() {
    m_rdbDaily->setChecked(m_state.daily);
    // Both calls are needed: the checked button of an exclusive pair cannot be unchecked directly,
    // so for a weekly schedule it is checking Weekly that clears Daily.
    m_rdbWeekly->setChecked(!m_state.daily);
    m_dayList->setCurrentIndex(m_state.dayIndex);
    m_timePicker->setTime(m_state.time);
    rdbDailyWeeklyClick();
}

// m_state first takes over the controls, so whatever the load leaves unset stays as shown. The
// controls are refreshed on failure too, before the message appears.
bool TfrmScheduleSetup::LoadSchedule(const FirmSettingsStore& store, int position) {
    m_state = stateOfControls();
    QString error;
    const bool loaded = m_state.LoadSchedule(store, position, &error);
    showState();
    if (!loaded)
        m_prompter.showMessage(error, QString());
    return loaded;
}

QString TfrmScheduleSetup::scheduleValue() const {
    return stateOfControls().scheduleValue();
}

// Stores what the controls hold, not m_state, just as scheduleValue() reports it.
void TfrmScheduleSetup::StoreSchedule(FirmSettingsStore& store, int position,
                                      ui::NextDueTable& table, const QDateTime& now) {
    stateOfControls().StoreSchedule(store, position, table, now);
}

void TfrmScheduleSetup::setControlsEnabled(bool enabled) {
    m_rdbDaily->setEnabled(enabled);
    m_rdbWeekly->setEnabled(enabled);
    m_timePicker->setEnabled(enabled);
    m_dayList->setEnabled(enabled && m_rdbWeekly->isChecked());
}

void TfrmScheduleSetup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored by the system must not capture half-made edits as the values Cancel
    // returns to.
    if (!event->spontaneous())
        FormShow();
}

void TfrmScheduleSetup::FormShow() {
    m_state = stateOfControls();
    m_state.capture();
}

void TfrmScheduleSetup::btnOKClick() {
    m_state = stateOfControls();
    // The description is built from the state, so the controls must be read into it first.
    m_state.DescribeSchedule(m_state.daily);
    accept();
}

void TfrmScheduleSetup::btnCancelClick() {
    reject();
}

// The controls are put back as well as the state, because scheduleValue() and StoreSchedule() read
// the controls after the dialog has closed.
void TfrmScheduleSetup::reject() {
    m_state.cancel();
    showState();
    QDialog::reject();
}

void TfrmScheduleSetup::rdbDailyWeeklyClick() {
    // The isEnabled() test keeps the day list off while setControlsEnabled(false) is in force,
    // even for a weekly schedule that is loaded meanwhile.
    m_dayList->setEnabled(m_rdbWeekly->isChecked() && m_rdbWeekly->isEnabled());
}

void TfrmScheduleSetup::btnHelpClick() {
    Q_EMIT helpRequested(kHelpContext);
}

void TfrmScheduleSetup::keyPressEvent(QKeyEvent* event) {
    // F1 does the same as the Help button and goes no further; other keys, Escape among them, keep
    // QDialog's handling.
    if (event->key() == Qt::Key_F1) {
        btnHelpClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace orva::desktop
