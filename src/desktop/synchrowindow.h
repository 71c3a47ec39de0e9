#pragma once
// TfrmSynchro: the window an administrator works in after a login. It shows the firm and its
// last run, edits its selection criteria and schedule, holds the start-up choice, lists and
// removes the recorded firms, and starts a run by hand. The settings are written only by OK;
// Exit leaves them as they were.

#include "settings/commandline.h"
#include "sync/login.h"
#include "ui/selection.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

namespace orva {
class Clock;
class ConnectSettingsStore;
class FirmSettingsStore;
class Prompter;
}  // namespace orva

namespace orva::sync {
class TdmlZelkTabs;
}

namespace orva::ui {
class LookupModel;
class LookupSource;
class NextDueTable;
}  // namespace orva::ui

namespace orva::desktop {

class LookupCombo;
class TfrmConnectionSettings;
class TfrmScheduleSetup;
class TfrmSelectionSummary;
class WidgetPrompter;

struct SynchroContext {
    sync::TdmlZelkTabs& module;
    FirmSettingsStore& store;
    ui::NextDueTable& table;
    ProgramValues values;
    QString settingsDir;
    const Clock& clock;
    // The program written into the start-up entry.
    QString programPath;
};

class TfrmSynchro : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 999999;
    enum Page { tshSelect, tshSchedule, tshGlobalSettings, tshReviewAllFirms };

    explicit TfrmSynchro(SynchroContext context, QWidget* parent = nullptr);
    ~TfrmSynchro() override;

    // Status, progress and the run's log come from the prompter the engine reports to.
    void followPrompter(WidgetPrompter& prompter);
    // The firm the window opens for; FormShow reads it.
    void setLogin(const sync::LoginState& state) { m_login = state; }

    int currentPosition() const { return m_position; }
    // Set when the current firm was removed: the window closed as a log-out.
    bool loggedOut() const { return m_loggedOut; }
    const ui::SelectionState& selection() const { return m_selection; }

    void ShowProgress(const QString& text, int position);
    void SetBusy(bool enabled);
    void ShowLastSync(int position);

    void btnOKClick();
    void btnExitClick();
    void btnHelpClick();
    void btnSynClick();
    void btnEditClick();
    void btnRemoveClick();
    void btnSelSummaryClick();
    void btnConnectionClick();

    QTabWidget* pageControl() const { return m_pages; }
    QLabel* lblFirm() const { return m_lblFirm; }
    QLabel* lblLast() const { return m_lblLast; }
    QLabel* lblTime() const { return m_lblTime; }
    QLabel* lblGuid() const { return m_lblGuid; }
    QLabel* lblURL() const { return m_lblURL; }
    QLabel* statusText() const { return m_status; }
    QProgressBar* pgb1() const { return m_pgb1; }
    QPushButton* btnOK() const { return m_btnOK; }
    QPushButton* btnExit() const { return m_btnExit; }
    QPushButton* btnHelp() const { return m_btnHelp; }
    QPushButton* btnSyn() const { return m_btnSyn; }
    QPushButton* btnEdit() const { return m_btnEdit; }
    QPushButton* btnRemove() const { return m_btnRemove; }
    QPushButton* btnConnection() const { return m_btnConnection; }
    QPushButton* btnSelSummary() const { return m_btnSelSummary; }
    QLabel* lblBytesTransferred() const { return m_lblBytes; }
    QListWidget* lbxLastServerMsg() const { return m_lbxLastServerMsg; }
    QCheckBox* cbxHandleMissedEventsWithin() const { return m_cbxMissed; }
    QSpinBox* sedMissedEventHours() const { return m_sedMissedHours; }
    QTimer& tmrProgress() { return m_tmrProgress; }
    TfrmSelectionSummary& selectionSummary() const { return *m_summary; }
    TfrmConnectionSettings& connectionSettings() const { return *m_connection; }
    QCheckBox* cbxStartup() const { return m_cbxStartup; }
    QPlainTextEdit* edtCurrentSchDescription() const { return m_edtSchedule; }
    QTreeWidget* tvwFirmList() const { return m_tvwFirmList; }
    TfrmScheduleSetup& scheduleDialog() const { return *m_schedule; }
    QCheckBox* groupCheck(ui::SelectionGroup g) const;
    QCheckBox* listCheck(ui::SelectionGroup g) const;
    QLineEdit* rangeStart(ui::SelectionGroup g) const;
    QLineEdit* rangeEnd(ui::SelectionGroup g) const;
    QLineEdit* listEdit(ui::SelectionGroup g) const;
    QCheckBox* cbxIncDroppedClients() const { return m_cbxDropped; }
    QCheckBox* cbxIncClosedProjects() const { return m_cbxClosed; }
    // The lookup around an employee or client field; null for the project fields.
    LookupCombo* lookupOf(QLineEdit* field) const;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    // FormClose: however the window closes, the lookups let go of the firm database.
    void done(int result) override;
    // FormDblClick: the window's background names the service addresses in use.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct GroupControls {
        QCheckBox* active = nullptr;
        QLineEdit* start = nullptr;
        QLineEdit* end = nullptr;
        QLineEdit* list = nullptr;
        QCheckBox* useList = nullptr;
        // What is shown, enabled and hidden: the lookup field around an edit, or the edit.
        QWidget* startBox = nullptr;
        QWidget* endBox = nullptr;
        QWidget* listBox = nullptr;
    };

    QWidget* buildSelectPage();
    QWidget* buildSchedulePage();
    QWidget* buildGlobalPage();
    QWidget* buildFirmsPage();
    void FormShow();
    int firmPosition();
    void rebuildFirmTree();
    void showSelection();
    void readSelection();
    void focusField(ui::SelectionField field);
    bool checkRanges();
    bool checkSelection();
    void tmrProgressTimer();
    void showLog(const QString& path);
    void onStatus(const QString& text, bool animate);
    void setAnimating(bool on);
    void openLookups();
    void closeLookups();
    const GroupControls& controls(ui::SelectionGroup g) const;
    // The field of a group, as a lookup over `combos` when the group has one.
    QLineEdit* groupField(const QString& name, QWidget* page, QList<LookupCombo*>* combos,
                          bool listField, ui::SelectionGroup group, QWidget** box);

    SynchroContext m_ctx;
    Prompter& m_prompter;
    sync::LoginState m_login;
    ui::SelectionState m_selection;
    int m_position = 0;
    bool m_loggedOut = false;
    QString m_statusText;
    int m_progressCounter = 0;
    QTimer m_tmrProgress;

    QTabWidget* m_pages = nullptr;
    QLabel* m_lblFirm = nullptr;
    QLabel* m_lblLast = nullptr;
    QLabel* m_lblTime = nullptr;
    QLabel* m_lblGuid = nullptr;
    QLabel* m_lblURL = nullptr;
    QLabel* m_lblBytes = nullptr;
    QListWidget* m_lbxLastServerMsg = nullptr;
    QStatusBar* m_stb1 = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_pgb1 = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnExit = nullptr;
    QPushButton* m_btnHelp = nullptr;
    QPushButton* m_btnSyn = nullptr;
    QPushButton* m_btnSelSummary = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnConnection = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QCheckBox* m_cbxStartup = nullptr;
    QCheckBox* m_cbxDropped = nullptr;
    QCheckBox* m_cbxClosed = nullptr;
    GroupControls m_groups[3];
    QPlainTextEdit* m_edtSchedule = nullptr;
    QTreeWidget* m_tvwFirmList = nullptr;
    TfrmScheduleSetup* m_schedule = nullptr;
    TfrmSelectionSummary* m_summary = nullptr;
    std::unique_ptr<ConnectSettingsStore> m_connectStore;
    TfrmConnectionSettings* m_connection = nullptr;
    QWidget* m_missedEvents = nullptr;
    QCheckBox* m_cbxMissed = nullptr;
    QSpinBox* m_sedMissedHours = nullptr;
    // The CLIENT and STAFF lookups, open while the window is.
    std::unique_ptr<ui::LookupSource> m_staff;
    std::unique_ptr<ui::LookupSource> m_clients;
    std::unique_ptr<ui::LookupModel> m_staffModel;
    std::unique_ptr<ui::LookupModel> m_clientModel;
    QList<LookupCombo*> m_staffCombos;
    QList<LookupCombo*> m_clientCombos;
    // The list field's trimmed text when its lookup dropped down.
    QString m_listTextBeforeDropDown;
};

}  // namespace orva::desktop
