/*
 * Runs the administration window for the logged-in firm: its sync criteria, its schedule, the
 * global settings and the list of firms. When shown, it finds the firm's position in the settings
 * store, and that position then addresses the firm in loads, checks, syncs and stores. Criteria
 * move between the widgets and m_selection through readSelection and showSelection, and they are
 * checked before the Select page is left, before a sync and on OK. OK saves the settings and Exit
 * reloads them from the file; both close the firm database, and done() releases the lookup tables.
 * m_login must be filled before the window is shown.
 */
#include "desktop/synchrowindow.h"

#include "datalayer/entities.h"
#include "desktop/connectiondialog.h"
#include "desktop/helpwindow.h"
#include "desktop/logviewer.h"
#include "desktop/lookupcombo.h"
#include "desktop/modalexec.h"
#include "desktop/schedulesetup.h"
#include "desktop/selectionsummarydialog.h"
#include "desktop/widgetprompter.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "settings/datetext.h"
#include "settings/firmsettings.h"
#include "settings/registry.h"
#include "sync/syncnow.h"
#include "sync/zelktabs.h"
#include "ui/firmoverview.h"
#include "ui/lookupmodel.h"
#include "ui/lookupsource.h"
#include "ui/schedule.h"
#include "ui/selectionlists.h"
#include "ui/selectionsummary.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orva::desktop {

namespace {
Q_LOGGING_CATEGORY(lcSynchro, "orva.desktop.synchro")

constexpr int kPageHelp[] = {1000, 1100, 1200, 1300};
// The order is shared with the names table in buildSelectPage and with the slots of m_groups.
// controls() finds a slot from the enum value alone, so entry i here must be the group whose value
// is i + 1.
constexpr ui::SelectionGroup kGroups[] = {
    ui::SelectionGroup::Employees, ui::SelectionGroup::Clients, ui::SelectionGroup::Projects};

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Makes a field that turns typed text into capitals. textEdited fires for typing but not for
// setText, so the correction inside the handler does not call itself, and text set by the program
// stays as given.
QLineEdit* upperField(const QString& name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
        if (text != text.toUpper()) {
            // setText moves the cursor to the end. Typing "b" between the letters of "AC" gives
            // "AbC" with the cursor at 2; without the restore it would jump to 3 and the next
            // letter would land after the C.
            const int cursor = e->cursorPosition();
            e->setText(text.toUpper());
            e->setCursorPosition(cursor);
        }
    });
    return e;
}
}  // namespace

// Creates the widgets and child dialogs once; values that depend on the firm are filled in later
// by FormShow. The window flags leave out the close button, in line with the empty reject().
TfrmSynchro::TfrmSynchro(SynchroContext context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ctx(std::move(context)),
      m_prompter(m_ctx.module.prompter()) {
    setObjectName(QStringLiteral("frmSynchro"));
    setWindowTitle(QStringLiteral("Roundtime Administration"));

    m_lblFirm = new QLabel(this);
    m_lblFirm->setObjectName(QStringLiteral("lblFirm"));
    // Plain text: "&" in a firm's name is shown as it is, never as an accelerator.
    m_lblFirm->setTextFormat(Qt::PlainText);
    QFont bold = m_lblFirm->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_lblFirm->setFont(bold);
    m_lblLast = new QLabel(QStringLiteral("Last synchronization:"), this);
    m_lblLast->setObjectName(QStringLiteral("lblLast"));
    m_lblTime = new QLabel(this);
    m_lblTime->setObjectName(QStringLiteral("lblTime"));
    m_lblGuid = new QLabel(this);
    m_lblGuid->setObjectName(QStringLiteral("lblGuid"));
    m_lblGuid->setStyleSheet(QStringLiteral("color: blue"));
    m_lblGuid->setTextFormat(Qt::PlainText);
    m_lblURL = new QLabel(this);
    m_lblURL->setObjectName(QStringLiteral("lblURL"));
    m_lblURL->setTextFormat(Qt::PlainText);
    m_lblBytes = new QLabel(QStringLiteral("Bytes transferred: 0"), this);
    m_lblBytes->setObjectName(QStringLiteral("lblBytesTransferred"));
    m_lbxLastServerMsg = new QListWidget(this);
    m_lbxLastServerMsg->setObjectName(QStringLiteral("lbxLastServerMsg"));
    m_lbxLastServerMsg->setMaximumHeight(60);
    // These four start hidden. FormShow shows them according to the context's transferDetails,
    // debugMode and showAddress values.
    for (QWidget* w :
         {static_cast<QWidget*>(m_lblGuid), static_cast<QWidget*>(m_lblURL),
          static_cast<QWidget*>(m_lblBytes), static_cast<QWidget*>(m_lbxLastServerMsg)})
        w->hide();

    // The child dialogs are created here and reused for each opening. FormShow loads the firm's
    // schedule into m_schedule, so that dialog holds state between openings and must not be
    // replaced by a temporary one.
    m_schedule = new TfrmScheduleSetup(m_prompter, this);
    m_summary = new TfrmSelectionSummary(this);
    m_connectStore = std::make_unique<ConnectSettingsStore>(m_ctx.settingsDir);
    sync::TdmlZelkTabs& module = m_ctx.module;
    // The dialog reaches the proxy through two callbacks into the module, so it reads the module's
    // value at the time it asks and needs no copy of its own. The module has to outlive this
    // window.
    m_connection = new TfrmConnectionSettings(
        *m_connectStore, m_prompter, [&module] { return module.proxy(); },
        [&module](const ProxySettings& p) { module.setProxy(p); }, this);
    connect(m_connection, &TfrmConnectionSettings::helpRequested, this, [](int c) { showHelp(c); });
    connect(m_schedule, &TfrmScheduleSetup::helpRequested, this, [](int c) { showHelp(c); });

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    // The order of the tabs is a contract: the page index selects the entry in kPageHelp and is
    // compared with tshSelect. A page that is added or moved needs the same change there.
    m_pages->addTab(buildSelectPage(), QStringLiteral("&Select"));
    m_pages->addTab(buildSchedulePage(), QStringLiteral("S&chedule"));
    m_pages->addTab(buildGlobalPage(), QStringLiteral("&Global Settings"));
    m_pages->addTab(buildFirmsPage(), QStringLiteral("Review All &Firms"));
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        // Leaving the Select page is allowed only with criteria that pass their checks.
        static bool reverting = false;
        if (reverting || index < 0)
            return;
        // The tab has already changed when this signal arrives, so leaving is undone, not
        // prevented, and lastPage tells which page was left. A failing checkSelection switches
        // back to Select itself; that nested signal carries tshSelect, so it starts no second
        // check and records Select as the last page. A hidden window changes pages without checks.
        if (index != tshSelect && m_pages->property("lastPage").toInt() == tshSelect &&
            isVisible() && !checkSelection()) {
            reverting = true;
            m_pages->setCurrentIndex(tshSelect);
            reverting = false;
            return;
        }
        m_pages->setProperty("lastPage", index);
        setProperty("helpContext", kPageHelp[index]);
    });

    m_btnOK = button(QStringLiteral("&OK"), "btnOK", this);
    m_btnOK->setDefault(true);
    m_btnExit = button(QStringLiteral("E&xit"), "btnExit", this);
    m_btnHelp = button(QStringLiteral("&Help"), "btnHelp", this);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmSynchro::btnOKClick);
    connect(m_btnExit, &QPushButton::clicked, this, &TfrmSynchro::btnExitClick);
    connect(m_btnHelp, &QPushButton::clicked, this, &TfrmSynchro::btnHelpClick);

    m_stb1 = new QStatusBar(this);
    m_stb1->setObjectName(QStringLiteral("stb1"));
    m_stb1->setSizeGripEnabled(false);
    m_status = new QLabel(m_stb1);
    m_status->setObjectName(QStringLiteral("stbStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setMinimumWidth(120);
    m_pgb1 = new QProgressBar(m_stb1);
    m_pgb1->setObjectName(QStringLiteral("pgb1"));
    m_pgb1->setRange(0, 100);
    m_pgb1->setTextVisible(false);
    m_pgb1->setFixedWidth(120);
    m_stb1->addWidget(m_status, 1);
    m_stb1->addPermanentWidget(m_pgb1);

    // One tick per second; tmrProgressTimer moves the bar by one percent on each. The timer is
    // started and stopped through setAnimating and also stopped by FormShow, btnSynClick and
    // done().
    m_tmrProgress.setObjectName(QStringLiteral("tmrProgress"));
    m_tmrProgress.setInterval(1000);
    connect(&m_tmrProgress, &QTimer::timeout, this, &TfrmSynchro::tmrProgressTimer);

    auto* top = new QGridLayout;
    top->addWidget(m_lblFirm, 0, 0, 1, 2);
    top->addWidget(m_lblLast, 1, 0);
    top->addWidget(m_lblTime, 1, 1);
    top->addWidget(m_lblGuid, 2, 0, 1, 2);
    top->addWidget(m_lblURL, 3, 0, 1, 2);
    top->addWidget(m_lblBytes, 4, 0, 1, 2);
    top->addWidget(m_lbxLastServerMsg, 5, 0, 1, 2);
    top->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnExit);
    buttons->addWidget(m_btnHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_stb1);
    resize(640, 480);
    // Holds until FormShow or a page change puts the page's own help number in its place.
    setProperty("helpContext", kHelpContext);
}

// Defaulted in this file, where the lookup and store types are complete: unique_ptr needs the full
// type to delete what it holds.
TfrmSynchro::~TfrmSynchro() = default;

// Builds one row of criteria per group. Each group keeps two kinds of pointer: start, end and list
// are the line edits that hold the text, while startBox, endBox and listBox are the widgets that
// are laid out, hidden and disabled. They differ when the field sits inside a lookup combo.
QWidget* TfrmSynchro::buildSelectPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshSelect"));
    m_cbxDropped = new QCheckBox(QStringLiteral("Include dropped clients"), page);
    m_cbxDropped->setObjectName(QStringLiteral("cbxIncDroppedClients"));
    m_cbxClosed = new QCheckBox(QStringLiteral("Include closed projects"), page);
    m_cbxClosed->setObjectName(QStringLiteral("cbxIncClosedProjects"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("From"), page), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("To"), page), 0, 2);
    struct GroupNames {
        const char* caption;
        const char* active;
        const char* start;
        const char* end;
        const char* list;
        const char* useList;
    };
    // Read in parallel with kGroups and m_groups, so the rows must stay in the order employees,
    // clients, projects.
    static const GroupNames names[] = {
        {"Projects for selected employees only:", "cbxProjForSelectedEmployeesOnly", "edtSelEmp1",
         "edtSelEmp2", "edtSelEmpList", "cbxSelEmpUseList"},
        {"Projects for selected clients only:", "cbxProjForSelectedClientsOnly", "edtSelClient1",
         "edtSelClient2", "edtSelClientList", "cbxSelClientUseList"},
        {"Selected projects only:", "cbxSelProjectsOnly", "edtSelProject1", "edtSelProject2",
         "edtSelProjectList", "cbxSelProjectUseList"}};
    for (int i = 0; i < 3; ++i) {
        GroupControls& g = m_groups[i];
        const GroupNames& n = names[i];
        g.active = new QCheckBox(QString::fromLatin1(n.caption), page);
        g.active->setObjectName(QLatin1String(n.active));
        const ui::SelectionGroup group = kGroups[i];
        // Employee and client fields get a lookup combo and are collected so that openLookups can
        // give them their model. Projects have no lookup table here, and the null pointer tells
        // groupField to make a plain field.
        QList<LookupCombo*>* combos = group == ui::SelectionGroup::Employees ? &m_staffCombos
                                      : group == ui::SelectionGroup::Clients ? &m_clientCombos
                                                                             : nullptr;
        g.start = groupField(QLatin1String(n.start), page, combos, false, group, &g.startBox);
        g.end = groupField(QLatin1String(n.end), page, combos, false, group, &g.endBox);
        g.list = groupField(QLatin1String(n.list), page, combos, true, group, &g.listBox);
        g.useList = new QCheckBox(QStringLiteral("List"), page);
        g.useList->setObjectName(QLatin1String(n.useList));
        const int row = 1 + i;
        grid->addWidget(g.active, row, 0);
        grid->addWidget(g.startBox, row, 1);
        grid->addWidget(g.endBox, row, 2);
        // The list lies over the range: one or the other is shown.
        grid->addWidget(g.listBox, row, 1, 1, 2);
        grid->addWidget(g.useList, row, 3);
        // Reading first matters: showSelection rewrites the criteria fields from m_selection, so
        // text typed since the last read would be lost without it.
        connect(g.active, &QCheckBox::toggled, this, [this] {
            readSelection();
            showSelection();
        });
        // clicked comes from the user alone, so the setChecked in showSelection does not land
        // here. The focus moves last because the field to be focused may be hidden until
        // showSelection has swapped the range and the list.
        connect(g.useList, &QCheckBox::clicked, this, [this, group](bool on) {
            readSelection();
            const ui::SelectionField focus = m_selection.setUseList(group, on);
            showSelection();
            if (isVisible())
                focusField(focus);
        });
        // Marks the list as needing a check against the lookup table. textEdited ignores setText,
        // so loading stored criteria marks nothing. Projects are left out because checkSelection
        // asks for the marks of employees and clients alone.
        if (group != ui::SelectionGroup::Projects)
            connect(g.list, &QLineEdit::textEdited, this,
                    [this, group] { m_selection.markListChanged(group); });
        // The caption follows when editing ends, by Enter or by loss of focus, not at each
        // keystroke. The index is captured by value because the loop variable is gone when the
        // signal arrives.
        connect(g.list, &QLineEdit::editingFinished, this, [this, i] {
            m_groups[i].useList->setText(ui::listCaption(m_groups[i].list->text()));
        });
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    m_btnSyn = button(QStringLiteral("Sync &Now"), "btnSyn", page);
    m_btnSelSummary = button(QStringLiteral("Se&lection Summary"), "btnSelSummary", page);
    connect(m_btnSyn, &QPushButton::clicked, this, &TfrmSynchro::btnSynClick);
    connect(m_btnSelSummary, &QPushButton::clicked, this, &TfrmSynchro::btnSelSummaryClick);

    auto* actions = new QHBoxLayout;
    actions->addWidget(m_btnSyn);
    actions->addWidget(m_btnSelSummary);
    actions->addStretch();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_cbxDropped);
    layout->addWidget(m_cbxClosed);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(actions);
    return page;
}

// Returns the line edit that holds the text and puts the widget to lay out into box: the edit
// itself when combos is null, else the whole combo. The combo is also appended to combos, which is
// how it later receives and loses its model.
QLineEdit* TfrmSynchro::groupField(const QString& name, QWidget* page, QList<LookupCombo*>* combos,
                                   bool listField, ui::SelectionGroup group, QWidget** box) {
    if (!combos) {
        QLineEdit* edit = upperField(name, page);
        *box = edit;
        return edit;
    }
    auto* combo = new LookupCombo(name, page);
    combos->append(combo);
    *box = combo;
    QLineEdit* edit = combo->lineEdit();
    // Remembers the text as it stood when the popup opened, for the list case below. One member
    // serves all the combos, since each opening overwrites it.
    connect(combo, &LookupCombo::droppedDown, this,
            [this, edit] { m_listTextBeforeDropDown = edit->text().trimmed(); });
    connect(combo, &LookupCombo::closedUp, this, [this, edit, listField, group](const QString& id) {
        // An empty id counts as no pick and leaves the field as it was.
        if (id.isEmpty())
            return;
        if (!listField) {
            edit->setText(ui::pickIntoRange(id));
            return;
        }
        // A pick in a list field is merged with the text from before the popup opened, while a
        // pick in a range field replaces the text. setText does not emit textEdited, so the list
        // has to be marked as changed by hand; otherwise checkSelection could skip it.
        edit->setText(ui::pickIntoList(m_listTextBeforeDropDown, id));
        m_selection.markListChanged(group);
    });
    return edit;
}

// Finds the combo around a field by comparing line edits. The project fields are plain edits in no
// combo, so they give null and the caller must allow for that.
LookupCombo* TfrmSynchro::lookupOf(QLineEdit* field) const {
    for (LookupCombo* combo : m_staffCombos + m_clientCombos)
        if (combo->lineEdit() == field)
            return combo;
    return nullptr;
}

QWidget* TfrmSynchro::buildSchedulePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshSchedule"));
    // A view of the schedule, not an editor: changes are made in the schedule dialog, and FormShow
    // and btnEditClick refresh this text from its description.
    m_edtSchedule = new QPlainTextEdit(page);
    m_edtSchedule->setObjectName(QStringLiteral("edtCurrentSchDescription"));
    m_edtSchedule->setReadOnly(true);
    m_edtSchedule->setFocusPolicy(Qt::NoFocus);
    m_edtSchedule->setStyleSheet(QStringLiteral("background: palette(window)"));
    m_btnEdit = button(QStringLiteral("&Edit"), "btnEdit", page);
    connect(m_btnEdit, &QPushButton::clicked, this, &TfrmSynchro::btnEditClick);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_edtSchedule, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_btnEdit);
    row->addStretch();
    layout->addLayout(row);
    return page;
}

QWidget* TfrmSynchro::buildGlobalPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshGlobalSettings"));
    auto* note = new QLabel(
        QStringLiteral("Global settings apply to all firms set up for automatic synchronizations."),
        page);
    note->setWordWrap(true);
    m_cbxStartup = new QCheckBox(QStringLiteral("Run at start up"), page);
    m_cbxStartup->setObjectName(QStringLiteral("cbxStartup"));
    m_btnConnection = button(QStringLiteral("Connection"), "btnConnection", page);
    connect(m_btnConnection, &QPushButton::clicked, this, &TfrmSynchro::btnConnectionClick);

    // Kept and stored for every firm but acted on by nothing, so not shown.
    m_missedEvents = new QWidget(page);
    // Though hidden, these controls still carry the values: showSelection fills them and
    // readSelection reads them back into m_selection. Without them that round trip would break.
    m_cbxMissed = new QCheckBox(QStringLiteral("Handle missed events within:"), m_missedEvents);
    m_cbxMissed->setObjectName(QStringLiteral("cbxHandleMissedEventsWithin"));
    m_sedMissedHours = new QSpinBox(m_missedEvents);
    m_sedMissedHours->setObjectName(QStringLiteral("sedMissedEventHours"));
    // The range is set before a value arrives, because the spin box forces a later setValue into
    // it. A stored number outside the limits therefore comes back from readSelection as the
    // nearest limit.
    m_sedMissedHours->setRange(ui::SelectionState::kMinMissedEventHours,
                               ui::SelectionState::kMaxMissedEventHours);
    connect(m_cbxMissed, &QCheckBox::toggled, m_sedMissedHours, &QWidget::setEnabled);
    auto* missed = new QHBoxLayout(m_missedEvents);
    missed->setContentsMargins(0, 0, 0, 0);
    missed->addWidget(new QLabel(QStringLiteral("Missed Event:"), m_missedEvents));
    missed->addWidget(m_cbxMissed);
    missed->addWidget(m_sedMissedHours);
    missed->addWidget(new QLabel(QStringLiteral("hours of the scheduled time."), m_missedEvents));
    missed->addStretch();
    m_missedEvents->hide();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(note);
    layout->addWidget(m_cbxStartup);
    auto* row = new QHBoxLayout;
    row->addWidget(m_btnConnection);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(m_missedEvents);
    layout->addStretch();
    return page;
}

QWidget* TfrmSynchro::buildFirmsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshReviewAllFirms"));
    m_tvwFirmList = new QTreeWidget(page);
    m_tvwFirmList->setObjectName(QStringLiteral("tvwFirmList"));
    m_tvwFirmList->setHeaderHidden(true);
    // The user cannot fold the nodes, and no decoration is drawn for it. rebuildFirmTree expands
    // them after each fill, which is what makes the detail lines visible.
    m_tvwFirmList->setItemsExpandable(false);
    m_tvwFirmList->setRootIsDecorated(false);
    m_btnRemove = button(QStringLiteral("&Remove"), "btnRemove", page);
    connect(m_btnRemove, &QPushButton::clicked, this, &TfrmSynchro::btnRemoveClick);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_tvwFirmList, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_btnRemove);
    row->addStretch();
    layout->addLayout(row);
    return page;
}

// Routes the prompter's signals to the window, so a sync reports its status, transfers and log
// here. Call it once per prompter: Qt adds a second connection on a second call, and each server
// message would then be listed twice.
void TfrmSynchro::followPrompter(WidgetPrompter& prompter) {
    connect(&prompter, &WidgetPrompter::statusChanged, this, &TfrmSynchro::onStatus);
    connect(&prompter, &WidgetPrompter::animatingChanged, this, &TfrmSynchro::setAnimating);
    connect(&prompter, &WidgetPrompter::transferDetailReceived, this,
            [this](qint64 bytes, const QString& message) {
                m_lblBytes->setText(QStringLiteral("Bytes transferred: ") + QString::number(bytes));
                m_lbxLastServerMsg->addItem(message.trimmed());
                m_lbxLastServerMsg->scrollToBottom();
            });
    connect(&prompter, &WidgetPrompter::transferDetailsCleared, m_lbxLastServerMsg,
            &QListWidget::clear);
    // Scales to percent when a maximum is known: position 30 of 120 gives 30 * 100 / 120 = 25.
    // With a maximum of 0 or less the position itself is taken as the percentage, and ShowProgress
    // clamps it to 0 to 100.
    connect(&prompter, &WidgetPrompter::progressChanged, this, [this](int position, int maximum) {
        if (isVisible())
            ShowProgress(m_statusText, maximum > 0 ? position * 100 / maximum : position);
    });
    connect(&prompter, &WidgetPrompter::logReady, this, &TfrmSynchro::showLog);
}

// Keeps the text even while the window is hidden, because the timer's ticks repeat it. The counter
// goes back to 0 so that each new status begins with an empty bar, and both are set before the
// animation can start.
void TfrmSynchro::onStatus(const QString& text, bool animate) {
    m_statusText = text;
    m_progressCounter = 0;
    if (isVisible())
        ShowProgress(text, 0);
    setAnimating(animate);
}

// Starting a timer that already runs begins its interval anew, so a fresh animated status waits a
// full second before its first step.
void TfrmSynchro::setAnimating(bool on) {
    // While the engine waits with a status up, the bar keeps moving; an unattended run
    // behind a closed window moves nothing.
    if (on && isVisible())
        m_tmrProgress.start();
    else
        m_tmrProgress.stop();
}

void TfrmSynchro::showLog(const QString& path) {
    if (!isVisible())
        return;
    // The viewer lives on the stack and is gone once showLogFile returns. Logs that become ready
    // while the window is closed are not shown.
    TfrmLog viewer(m_prompter, this);
    viewer.showLogFile(path);
}

QCheckBox* TfrmSynchro::groupCheck(ui::SelectionGroup g) const {
    return controls(g).active;
}
QCheckBox* TfrmSynchro::listCheck(ui::SelectionGroup g) const {
    return controls(g).useList;
}
QLineEdit* TfrmSynchro::rangeStart(ui::SelectionGroup g) const {
    return controls(g).start;
}
QLineEdit* TfrmSynchro::rangeEnd(ui::SelectionGroup g) const {
    return controls(g).end;
}
QLineEdit* TfrmSynchro::listEdit(ui::SelectionGroup g) const {
    return controls(g).list;
}

// The enum counts from 1 and the array from 0: the group with value 1 is slot 0, and value 3 is
// slot 2. There is no range check, so g must be one of the three groups in kGroups.
const TfrmSynchro::GroupControls& TfrmSynchro::controls(ui::SelectionGroup g) const {
    return m_groups[static_cast<int>(g) - 1];
}

void TfrmSynchro::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Running FormShow for them would reload the stored criteria over what the user is
    // editing.
    if (!event->spontaneous())
        FormShow();
}

// Brings the window to the state of the current login each time it is opened. The position must be
// found before the last sync, the schedule and the selection are loaded, since all three are
// looked up by it.
void TfrmSynchro::FormShow() {
    m_tmrProgress.stop();
    ShowProgress({}, 0);
    // When Select is already the current page, setCurrentIndex emits no signal and the page
    // handler does not run. The last page and the help number are therefore set here directly.
    m_pages->setProperty("lastPage", int(tshSelect));
    m_pages->setCurrentIndex(tshSelect);
    setProperty("helpContext", kPageHelp[tshSelect]);
    m_loggedOut = false;

    m_lblBytes->setVisible(m_ctx.values.transferDetails);
    m_lbxLastServerMsg->setVisible(m_ctx.values.transferDetails);
    m_lblGuid->setVisible(m_ctx.values.debugMode);

    m_lblTime->clear();
    m_position = firmPosition();
    ShowLastSync(m_position);

    m_lblFirm->setText(m_login.firmName);
    m_lblGuid->setText(m_ctx.module.state().quotedFirmId);
    m_lblURL->setVisible(m_ctx.values.showAddress);
    m_lblURL->setText(m_ctx.values.target.urlDownload);

    m_cbxStartup->setChecked(IsRunAtStartup());

    // The description is taken from the schedule dialog, so the firm's schedule has to be loaded
    // into it first.
    m_schedule->LoadSchedule(m_ctx.store, m_position);
    m_edtSchedule->setPlainText(m_schedule->scheduleDescription());

    if (m_ctx.values.debugMode)
        setWindowTitle(QStringLiteral("DEBUG version  %1  %2")
                           .arg(QApplication::applicationVersion(), m_login.loginName));
    else
        setWindowTitle(QStringLiteral("Roundtime Administration"));

    rebuildFirmTree();
    openLookups();

    // LoadSelection fills m_selection only, and showSelection then carries it to the widgets. A
    // readSelection between the two would overwrite the loaded criteria with what the widgets
    // still show from before.
    m_selection.LoadSelection(m_ctx.store, m_position,
                              lw::FirmOptions::fromBytes(m_ctx.module.state().firmOptions));
    showSelection();
}

// Opens the employee and client tables and hands their models to the combos. A failure is reported
// to the user and does not leave this method, so the window stays usable; checkSelection tries
// again when a list needs checking.
void TfrmSynchro::openLookups() {
    closeLookups();
    try {
        auto staff = std::make_unique<ui::LookupSource>(m_ctx.module.ZelkWin(),
                                                        ui::LookupSource::Kind::Employees);
        auto clients = std::make_unique<ui::LookupSource>(m_ctx.module.ZelkWin(),
                                                          ui::LookupSource::Kind::Clients);
        // Counting is the lookup's first query: a table that cannot be read shows here.
        staff->rowCount();
        clients->rowCount();
        // The sources become members only after both have been counted. If the client table cannot
        // be read, the employee source is dropped as well, and both members stay null.
        m_staff = std::move(staff);
        m_clients = std::move(clients);
        m_staffModel = std::make_unique<ui::LookupModel>(*m_staff);
        m_clientModel = std::make_unique<ui::LookupModel>(*m_clients);
        // Failures that a model reports later come by this signal, out of reach of the catch
        // below, and get the same message.
        for (ui::LookupModel* model : {m_staffModel.get(), m_clientModel.get()})
            connect(model, &ui::LookupModel::failed, this, [this](const QString& text) {
                m_prompter.showMessage(
                    QStringLiteral("Error opening look-up tables.  Message was: \r") + text,
                    QString());
            });
        for (LookupCombo* combo : m_staffCombos) combo->setModel(m_staffModel.get());
        for (LookupCombo* combo : m_clientCombos) combo->setModel(m_clientModel.get());
    } catch (...) {
        // currentErrorText takes no argument, so it has to be called inside the handler, while the
        // exception is still the current one.
        m_prompter.showMessage(
            QStringLiteral("Error opening look-up tables.  Message was: \r") + currentErrorText(),
            QString());
    }
}

// The order is the reverse of opening: popups close, combos let go of their models, the models are
// deleted, and the sources they were built on go last. With nothing open the resets do nothing, so
// openLookups can call this each time.
void TfrmSynchro::closeLookups() {
    for (LookupCombo* combo : m_staffCombos + m_clientCombos) {
        combo->hidePopup();
        combo->setModel(nullptr);
    }
    m_staffModel.reset();
    m_clientModel.reset();
    m_staff.reset();
    m_clients.reset();
}

// Finds the logged-in firm by its key in the directory section. The result is an index, not an
// identity: it is valid until firms are removed, after which btnRemoveClick looks it up again.
int TfrmSynchro::firmPosition() {
    const int count = m_ctx.store.entries(FirmSection::IDDirectory).size();
    for (int i = 0; i < count; ++i)
        if (m_ctx.store.keyAt(FirmSection::IDDirectory, i) == m_login.firmKey)
            return i;
    m_prompter.showMessage(QStringLiteral("Error: Directory list not in INI file."),
                           QStringLiteral("Error"));
    return 0;
}

// Clamps the position, so callers may pass raw values: 130 shows as 100. The event processing at
// the end lets the bar repaint while a sync occupies this thread, so other slots may run before
// this method returns.
void TfrmSynchro::ShowProgress(const QString& text, int position) {
    m_status->setText(text);
    m_pgb1->setValue(qBound(0, position, 100));
    m_prompter.processEvents();
}

void TfrmSynchro::tmrProgressTimer() {
    // Counts up one percent per tick. From 100 the next tick makes 101, which is over the limit
    // and wraps to 0, so the bar keeps cycling with no known end.
    if (++m_progressCounter > 100)
        m_progressCounter = 0;
    ShowProgress(m_statusText, m_progressCounter);
}

// Three kinds of stored value are told apart: "NEW" in whatever case is shown as it is stored, a
// serial number is shown as a date and time, and text that gives no number leaves the label blank.
// A negative position also clears it.
void TfrmSynchro::ShowLastSync(int position) {
    if (position < 0) {
        m_lblTime->clear();
        return;
    }
    // The position found in the directory section is used here to index the last-sync section, so
    // the two must list the firms in the same order.
    const QString key = m_ctx.store.keyAt(FirmSection::IDLastSynch, position);
    const QString value = m_ctx.store.GetFirmEntry(key, FirmSection::IDLastSynch);
    if (value.toUpper() == QStringLiteral("NEW")) {
        m_lblTime->setText(QStringLiteral(" ") + value);
        return;
    }
    const std::optional<double> serial = serialFromText(value);
    m_lblTime->setText(
        serial ? fromSerial(*serial).toString(QStringLiteral(" ddd MM/dd/yyyy hh:mm AP"))
               : QString());
}

// The argument is the opposite of the name: false makes the window busy and true frees it.
// Override cursors form a stack, so each call with false needs exactly one later call with true,
// or the wait cursor stays.
void TfrmSynchro::SetBusy(bool enabled) {
    if (enabled)
        QApplication::restoreOverrideCursor();
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pages, m_btnOK, m_btnExit, m_btnRemove, m_btnHelp,
                                         m_cbxStartup, m_btnSyn, m_lblLast, m_lblTime})
        w->setEnabled(enabled);
    m_schedule->setControlsEnabled(enabled);
    m_prompter.processEvents();
}

// Fills the tree anew from the store, one node per firm in directory order, which also clears the
// ticks. The directory gives the key, and the firm's other values are fetched by that key.
void TfrmSynchro::rebuildFirmTree() {
    m_tvwFirmList->clear();
    const FirmSettingsStore& store = m_ctx.store;
    const int count = store.entries(FirmSection::IDDirectory).size();
    for (int i = 0; i < count; ++i) {
        FirmOverviewEntry firm;
        firm.position = i;
        firm.key = store.keyAt(FirmSection::IDDirectory, i);
        firm.name = store.GetFirmEntry(firm.key, FirmSection::IDFirm);
        firm.directory = store.GetFirmEntry(firm.key, FirmSection::IDDirectory);
        firm.schedule = store.GetFirmEntry(firm.key, FirmSection::IDSchedule);
        firm.lastSynch = store.GetFirmEntry(firm.key, FirmSection::IDLastSynch);
        const QStringList lines = ui::firmOverviewLines(firm);
        auto* node = new QTreeWidgetItem(m_tvwFirmList, {lines[0]});
        node->setData(0, Qt::UserRole, lines[1]);
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        node->setCheckState(0, Qt::Unchecked);
        for (int c = 2; c < 5; ++c) {
            auto* child = new QTreeWidgetItem(node, {lines[c]});
            // Only the firm nodes carry a check box, which matches btnRemoveClick, where just the
            // top level is searched for ticks.
            child->setFlags(child->flags() & ~Qt::ItemIsUserCheckable);
        }
    }
    m_tvwFirmList->expandAll();
    if (m_tvwFirmList->topLevelItemCount() > 0)
        m_tvwFirmList->scrollToItem(m_tvwFirmList->topLevelItem(0));
}

// Copies m_selection to the widgets and works out from it what is visible and enabled. It is the
// counterpart of readSelection, and edits not yet read are overwritten.
void TfrmSynchro::showSelection() {
    const QSignalBlocker blockDropped(m_cbxDropped);
    m_cbxDropped->setChecked(m_selection.includeDroppedClients);
    m_cbxClosed->setChecked(m_selection.includeClosedProjects);
    m_cbxClosed->setEnabled(m_selection.projectControlsEnabled());
    m_cbxMissed->setChecked(m_selection.handleMissedEvents);
    m_sedMissedHours->setValue(m_selection.missedEventHours);
    m_sedMissedHours->setEnabled(m_selection.missedEventHoursEnabled());
    for (ui::SelectionGroup g : kGroups) {
        const GroupControls& c = controls(g);
        const ui::CriteriaGroup& state = m_selection.group(g);
        // The box's toggled signal calls readSelection. Unblocked, a change here would copy the
        // half-updated widgets back into m_selection and spoil the values of groups not yet shown.
        const QSignalBlocker block(c.active);
        c.active->setChecked(state.active);
        c.active->setEnabled(m_selection.projectControlsEnabled());
        c.start->setText(state.rangeStart);
        c.end->setText(state.rangeEnd);
        c.list->setText(state.list);
        c.useList->setChecked(state.useList);
        c.useList->setText(ui::listCaption(state.list));
        // The range fields or the list field, never both.
        c.startBox->setVisible(!state.useList);
        c.endBox->setVisible(!state.useList);
        c.listBox->setVisible(state.useList);
        // The line edits sit inside these boxes or are the boxes themselves, so disabling the box
        // is enough to lock the text.
        const bool enabled = m_selection.groupEnabled(g);
        for (QWidget* w : {c.startBox, c.endBox, c.listBox, static_cast<QWidget*>(c.useList)})
            w->setEnabled(enabled);
    }
}

// Copies the widgets to m_selection, hidden fields included, so switching between range and list
// loses neither. Capitals are applied here as well, because setText and the combo fields do not
// pass through the handler in upperField: "ab12" is stored as "AB12". The marks for changed lists
// are left alone.
void TfrmSynchro::readSelection() {
    m_selection.includeDroppedClients = m_cbxDropped->isChecked();
    m_selection.includeClosedProjects = m_cbxClosed->isChecked();
    m_selection.handleMissedEvents = m_cbxMissed->isChecked();
    m_selection.missedEventHours = m_sedMissedHours->value();
    for (ui::SelectionGroup g : kGroups) {
        const GroupControls& c = controls(g);
        ui::CriteriaGroup& state = m_selection.group(g);
        state.active = c.active->isChecked();
        state.rangeStart = c.start->text().toUpper();
        state.rangeEnd = c.end->text().toUpper();
        state.list = c.list->text().toUpper();
        state.useList = c.useList->isChecked();
    }
}

// Translates the field named by a check or by setUseList into its line edit. None leaves the focus
// where it is.
void TfrmSynchro::focusField(ui::SelectionField field) {
    QLineEdit* target = nullptr;
    switch (field) {
        case ui::SelectionField::EmployeeRangeStart:
            target = rangeStart(ui::SelectionGroup::Employees);
            break;
        case ui::SelectionField::EmployeeList:
            target = listEdit(ui::SelectionGroup::Employees);
            break;
        case ui::SelectionField::ClientRangeStart:
            target = rangeStart(ui::SelectionGroup::Clients);
            break;
        case ui::SelectionField::ClientList:
            target = listEdit(ui::SelectionGroup::Clients);
            break;
        case ui::SelectionField::ProjectRangeStart:
            target = rangeStart(ui::SelectionGroup::Projects);
            break;
        case ui::SelectionField::ProjectList:
            target = listEdit(ui::SelectionGroup::Projects);
            break;
        case ui::SelectionField::None:
            break;
    }
    if (target)
        target->setFocus();
}

// Checks what is on screen, so the widgets are read first. On failure the Select page is brought
// up before the focus is set, since a field on a hidden page cannot take it.
bool TfrmSynchro::checkRanges() {
    readSelection();
    const ui::SelectionCheck check = m_selection.CheckRanges(m_ctx.store, m_position, m_prompter);
    if (check.ok)
        return true;
    m_pages->setCurrentIndex(tshSelect);
    if (isVisible())
        focusField(check.focus);
    return false;
}

bool TfrmSynchro::checkSelection() {
    if (!checkRanges())
        return false;
    // The lists are compared with the lookup tables only when the employee or client list is
    // marked as changed, so an untouched selection passes without using the tables.
    if (!m_selection.listChanged(ui::SelectionGroup::Employees) &&
        !m_selection.listChanged(ui::SelectionGroup::Clients))
        return true;
    try {
        if (!m_staff || !m_clients)
            openLookups();
        // openLookups handles its own errors and may leave the sources null, hence the second
        // test. A changed list that cannot be checked counts as failed, and the user stays on the
        // Select page.
        if (m_staff && m_clients && ui::CheckLists(m_selection, *m_staff, *m_clients, m_prompter))
            return true;
    } catch (...) {
        m_prompter.showMessage(currentErrorText(), QStringLiteral("Error"));
    }
    m_pages->setCurrentIndex(tshSelect);
    return false;
}

// The order matters: schedule and criteria first go into the store in memory, then one save writes
// both to the file. A failed save or a failed start-up entry is reported, but the window still
// closes.
void TfrmSynchro::btnOKClick() {
    if (!checkSelection())
        return;
    m_schedule->StoreSchedule(m_ctx.store, m_position, m_ctx.table, m_ctx.clock.now());
    m_selection.StoreSelection(m_ctx.store, m_position);
    if (!m_ctx.store.SaveFirmSettings())
        m_prompter.showMessage(
            QStringLiteral("The settings could not be saved: ") + m_ctx.store.errorString(),
            QStringLiteral("Error"));
    QString error;
    if (!SetRunAtStartup(m_cbxStartup->isChecked(), m_ctx.programPath, &error))
        m_prompter.showMessage(QStringLiteral("The start-up choice could not be stored: ") + error,
                               QStringLiteral("Error"));
    m_ctx.module.CloseFirmDatabase();
    accept();
}

void TfrmSynchro::btnExitClick() {
    // The criteria checks write into the in-memory settings as they pass; going back to the
    // file keeps a later save (a scheduled run) from storing what Exit discarded.
    if (m_ctx.store.LoadFirmSettings() != LoadStatus::Ok)
        qCWarning(lcSynchro).noquote() << "settings not reloaded:" << m_ctx.store.errorString();
    m_ctx.module.CloseFirmDatabase();
    // Calls the base class by name because this class's own reject() is empty and would leave the
    // window open. The base version ends in the virtual done(), so the cleanup there still runs.
    QDialog::reject();
}

// The common way out: accept(), the base reject() and btnRemoveClick all end here. The lookups and
// the timer are shut down before the base class hides the window and ends exec().
void TfrmSynchro::done(int result) {
    closeLookups();
    m_tmrProgress.stop();
    QDialog::done(result);
}

// QDialog also calls this on a close event and ignores the event if the dialog is still visible
// afterwards, so a close request from the system is refused too.
void TfrmSynchro::reject() {
    // The window closes only through its buttons: Escape does nothing.
}

void TfrmSynchro::mouseDoubleClickEvent(QMouseEvent* event) {
    QDialog::mouseDoubleClickEvent(event);
    const ServerTarget& t = m_ctx.values.target;
    // The three addresses go in with a single arg() call, which replaces the markers in one pass.
    // A "%2" inside an address is therefore shown as text and not filled in; chained calls would
    // replace it.
    m_prompter.showMessage(QStringLiteral("Sync targets: \rg_sURLTest: %1\rg_sURLDownLoad: "
                                          "%2\rg_sURLUpload: %3")
                               .arg(t.urlTest, t.urlDownload, t.urlUpload),
                           QString());
}

void TfrmSynchro::btnHelpClick() {
    showHelp(kPageHelp[m_pages->currentIndex()]);
}

void TfrmSynchro::btnEditClick() {
    // The text is refreshed only when the dialog was accepted. The schedule is written to the
    // store later, by btnOKClick.
    if (execThenRefocus([this] { return m_schedule->exec(); }) == QDialog::Accepted)
        m_edtSchedule->setPlainText(m_schedule->scheduleDescription());
}

// Syncs the current firm at once with the criteria on screen. The window turns busy when the
// engine calls confirmed, not at the click, and the code after the call undoes only what that
// callback did.
void TfrmSynchro::btnSynClick() {
    if (!checkSelection())
        return;
    sync::SyncNowOptions options;
    options.forcedAnswerFile = m_ctx.values.forcedTimeFile;
    options.loginName = m_login.loginName;
    QDateTime started;
    bool busy = false;
    // The callback captures local variables by reference, so it must not be called after this
    // method has returned. It records the start time, which is later shown as the time of the
    // sync.
    options.confirmed = [&] {
        started = m_ctx.clock.now();
        SetBusy(false);
        busy = true;
        ShowProgress({}, 0);
    };
    sync::SyncNow action(m_ctx.module, m_ctx.store, m_ctx.values, m_ctx.settingsDir, options);
    sync::SyncNowOutcome outcome;
    try {
        outcome = action.syncFirm(m_position);
    } catch (...) {
        // An exception means the outcome was not assigned: it stays as constructed apart from the
        // reason, and control still reaches the cleanup below.
        outcome.reason = currentErrorText();
        qCWarning(lcSynchro).noquote() << "Sync Now ended with:" << outcome.reason;
    }
    // busy tells whether the callback ran. Calling SetBusy(true) without it would take an override
    // cursor off the stack that was not put there by this method.
    if (busy)
        SetBusy(true);
    m_tmrProgress.stop();
    if (outcome.status == sync::SyncNowStatus::Synchronised) {
        m_lblTime->setText(started.toString(QStringLiteral(" ddd, MMM d, yyyy  hh:mm:ss AP")));
        // takeDroppedClientsAsSent works on m_selection, so the box is read into it first. The
        // firm tree is rebuilt because its lines are made from the stored last-sync values, among
        // others.
        m_selection.includeDroppedClients = m_cbxDropped->isChecked();
        m_selection.takeDroppedClientsAsSent();
        rebuildFirmTree();
    }
}

void TfrmSynchro::btnConnectionClick() {
    execThenRefocus([this] { return m_connection->exec(); });
}

// The count is made from the store and the position, not from m_selection. checkRanges has to run
// first, because its checks write the criteria on screen into the settings in memory.
void TfrmSynchro::btnSelSummaryClick() {
    if (!checkRanges())
        return;
    // Empty means that the query failed, which is different from a count of 0: zero projects still
    // open the summary.
    std::optional<int> count;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        count = ui::CountSelectedProjects(m_ctx.module, m_ctx.store, m_position);
    } catch (...) {
        // The query's failure is the error log's; the person sees no summary.
        m_ctx.module.LogException(QStringLiteral("btnSelSummaryClick"), currentErrorText());
    }
    // Reached after success and after a logged failure alike, and before the summary opens, so the
    // dialog does not appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (count)
        m_summary->showCount(*count);
}

// Removes the ticked firms from the settings and the tree, then repairs what depends on a firm's
// position: the numbers in the tree, the due-time table and m_position. The ticked nodes are
// collected first because deleting them during the search would shift the indexes.
void TfrmSynchro::btnRemoveClick() {
    QList<QTreeWidgetItem*> ticked;
    for (int i = 0; i < m_tvwFirmList->topLevelItemCount(); ++i)
        if (m_tvwFirmList->topLevelItem(i)->checkState(0) == Qt::Checked)
            ticked << m_tvwFirmList->topLevelItem(i);
    if (ticked.isEmpty()) {
        m_prompter.showMessage(QStringLiteral("Please select a firm to remove."),
                               QStringLiteral("Orva Administration"));
        return;
    }
    if (!m_prompter.askYesNoDefaultNo(QStringLiteral("Are you sure you want to remove all selected "
                                                     "firms\r\nfrom the synchronization schedule?"),
                                      QStringLiteral("Confirm")))
        return;
    const QString current = m_login.firmKey;
    bool currentRemoved = false;
    for (auto it = ticked.crbegin(); it != ticked.crend(); ++it) {
        // The key is read before the node is deleted, since the node holds it. Removal goes by
        // key, so the shifting positions do not matter inside this loop, and the file is saved
        // after each firm.
        const QString key = (*it)->data(0, Qt::UserRole).toString();
        currentRemoved = currentRemoved || key == current;
        m_ctx.store.RemoveFirmSettings(key);
        if (!m_ctx.store.SaveFirmSettings())
            m_prompter.showMessage(
                QStringLiteral("The settings could not be saved: ") + m_ctx.store.errorString(),
                QStringLiteral("Error"));
        // Deleting a node takes it and its children out of the tree. The pointer left in ticked is
        // not used again.
        delete *it;
    }
    for (int i = 0; i < m_tvwFirmList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = m_tvwFirmList->topLevelItem(i);
        const QString text = node->text(0);
        // Puts the new row number before the dash: "3 - Abc" has " -" at index 1 and, as second
        // row (i = 1), becomes "2 - Abc". The limit of 5 keeps a " -" further along in a firm's
        // name from being taken for the end of the number.
        const int dash = text.indexOf(QStringLiteral(" -"));
        if (dash >= 0 && dash < 5)
            node->setText(0, (QString::number(i + 1) + text.mid(dash)).left(80));
    }
    // Positions have shifted: every slot of the due-time table follows its firm again.
    m_ctx.table.RecomputeDueTimes(m_ctx.store, -1, m_ctx.clock.now());
    if (currentRemoved) {
        m_prompter.showMessage(
            QStringLiteral("The current active firm has been deleted.\rOrva Admin will now log "
                           "out from the current firm."),
            QStringLiteral("Orva Administration"));
        // Exit also ends with Rejected, so this flag is what tells a removed firm from a plain
        // exit. It is set before done() ends the dialog, and FormShow clears it at the next
        // opening.
        m_loggedOut = true;
        m_ctx.module.CloseFirmDatabase();
        done(QDialog::Rejected);
        return;
    }
    // Firms removed ahead of the current one move it up: from position 3 it goes to 2 when the
    // firm at 1 is gone. The old value would make later loads and stores address another firm.
    m_position = firmPosition();
}

}  // namespace orva::desktop
