#pragma once
// TfrmScheduleSetup: the schedule dialog of the synchronisation window. It edits one firm's
// schedule (daily or weekly at a time) over ui::ScheduleState; the window loads it when it
// opens, shows it from its Edit button, and stores its value when the window's own OK is
// pressed. The dialog never writes the settings file: storing is the window's step.

#include "ui/schedule.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace orva {
class FirmSettingsStore;
class Prompter;
}  // namespace orva

namespace orva::desktop {

class TfrmScheduleSetup : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1100;

    explicit TfrmScheduleSetup(Prompter& prompter, QWidget* parent = nullptr);

    // Sets the controls from the firm's stored value. A value that cannot be read is
    // reported (once) and leaves the controls as far as they were set; false then.
    bool LoadSchedule(const FirmSettingsStore& store, int position);
    // The sentence for the window's Schedule page.
    QString scheduleDescription() const { return m_state.description; }
    // The value the dialog stands for ("NULL", "Daily  03:00 AM ", "Wed  11:30 PM ").
    QString scheduleValue() const;
    // Replaces the firm's IDSchedule entry and recomputes its due time; saving the settings
    // file is the caller's next step.
    void StoreSchedule(FirmSettingsStore& store, int position, ui::NextDueTable& table,
                       const QDateTime& now);
    // The window's busy state: off disables the frequency, day and time; on enables them,
    // the day list only for a weekly schedule.
    void setControlsEnabled(bool enabled);

    QRadioButton* rdbDaily() const { return m_rdbDaily; }
    QRadioButton* rdbWeekly() const { return m_rdbWeekly; }
    QComboBox* dayList() const { return m_dayList; }
    QTimeEdit* timePicker() const { return m_timePicker; }
    QPushButton* btnOK() const { return m_btnOK; }
    QPushButton* btnCancel() const { return m_btnCancel; }
    QPushButton* btnHelp() const { return m_btnHelp; }

    void btnOKClick();
    void btnCancelClick();
    void rdbDailyWeeklyClick();
    void btnHelpClick();

    // Escape and closing the window count as Cancel.
    void reject() override;

Q_SIGNALS:
    void helpRequested(int context);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    // The controls and the state are kept apart so that Cancel has something to go back to.
    ui::ScheduleState stateOfControls() const;
    void showState();

    Prompter& m_prompter;
    ui::ScheduleState m_state;

    QRadioButton* m_rdbDaily = nullptr;
    QRadioButton* m_rdbWeekly = nullptr;
    QComboBox* m_dayList = nullptr;
    QTimeEdit* m_timePicker = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnHelp = nullptr;
};

}  // namespace orva::desktop
