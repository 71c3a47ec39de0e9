#pragma once
// TfmPlannedDateConfirm: shows a project's recalculated planned dates before they are written
// and lets the person change or clear them. Yes takes the dates once they make sense; No,
// Escape or closing the window clears both. The second variant offers to accept the dates
// of every further project without asking again.

#include "datalayer/planneddateconfirmer.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orva {
class Clock;
class Prompter;
}  // namespace orva

namespace orva::desktop {

class DateEntry;

class TfmPlannedDateConfirm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHeight = 240;
    static constexpr int kAcceptAllHeight = 270;

    // Messages and the question about old dates go through `prompter`; "today" for that
    // question comes from `clock`.
    TfmPlannedDateConfirm(Prompter& prompter, const Clock& clock, QWidget* parent = nullptr);

    // Fills the codes, names and dates and picks the variant.
    void load(const lw::PlannedDateConfirmation& c);
    // Shows the dialog modally; true for Yes.
    bool ask();

    // The dates in the fields: after Yes the accepted ones, after No none.
    QDate startDate() const;
    QDate finishDate() const;
    // "Accept all project planned dates" is offered and ticked.
    bool acceptAll() const;

    // The fields' date format; the locale's short format unless set.
    void setDateFormat(const QString& format);

    QLineEdit* edtClient() const { return m_edtClient; }
    QLineEdit* edtEngagement() const { return m_edtEngagement; }
    QLineEdit* edtProject() const { return m_edtProject; }
    QLabel* lblClientName() const { return m_lblClientName; }
    QLabel* lblTemplateName() const { return m_lblTemplateName; }
    DateEntry* startEntry() const { return m_startEntry; }
    DateEntry* finishEntry() const { return m_finishEntry; }
    QCheckBox* chkAcceptAll() const { return m_chkAcceptAll; }
    QPushButton* btnYes() const { return m_btnYes; }
    QPushButton* btnNo() const { return m_btnNo; }

    void btnYesClick();
    void btnNoClick();
    // Escape and closing the window count as No.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void setOfferAcceptAll(bool offer);
    // False, after saying so and giving the field the focus, when it holds text that is not
    // a date.
    bool checkEntry(DateEntry* entry, const QString& which);
    void fieldLeft(DateEntry* entry, const QString& which);

    Prompter& m_prompter;
    const Clock& m_clock;
    // A message about one field is not shown again while it is up.
    bool m_reporting = false;

    QLineEdit* m_edtClient = nullptr;
    QLineEdit* m_edtEngagement = nullptr;
    QLineEdit* m_edtProject = nullptr;
    QLabel* m_lblClientName = nullptr;
    QLabel* m_lblTemplateName = nullptr;
    DateEntry* m_startEntry = nullptr;
    DateEntry* m_finishEntry = nullptr;
    QCheckBox* m_chkAcceptAll = nullptr;
    QPushButton* m_btnYes = nullptr;
    QPushButton* m_btnNo = nullptr;
};

// The desktop's answer to the planned date confirmation: the dialog, modal over `parent`.
class DialogPlannedDateConfirmer : public lw::PlannedDateConfirmer {
public:
    DialogPlannedDateConfirmer(Prompter& prompter, const Clock& clock, QWidget* parent = nullptr)
        : m_prompter(prompter), m_clock(clock), m_parent(parent) {}

    // Yes: the dates as accepted; No: both null. acceptAll: the box was offered and ticked.
    bool confirmPlannedDates(lw::PlannedDateConfirmation& c) override;

private:
    Prompter& m_prompter;
    const Clock& m_clock;
    QPointer<QWidget> m_parent;
};

}  // namespace orva::desktop
