// The lookup field of the Select page, offscreen, over the clients of a sample firm.

#include "desktop/lookupcombo.h"

#include "datalayer/connection.h"
#include "settings/programconfig.h"
#include "ui/lookupmodel.h"
#include "ui/lookupsource.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
// Clicks go through the window system, as a person's do: a click outside the drop-down
// reaches the drop-down first.
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace orva;
using orva::desktop::LookupCombo;

namespace {

// Puts a lookup field over the client list of a sample firm and checks when its list opens, at
// which row, and what it reports on closing. The sample is made once for the whole suite, while
// each test gets its own connection, source, model and window. The two signals of the field write
// into one list of events, so tests can compare both the order and the number of reports. dropDown
// opens the list for the tests that are about closing it.
class LookupComboTest : public ::testing::Test {
protected:
    // Making the sample runs an outside program, which is slow, and the tests do no more than read
    // it, so they can share one directory.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        QProcess p;
        p.start(QStringLiteral(LEDGERWELL_SAMPLE),
                {s_dir->path(), QStringLiteral("--size"), QStringLiteral("small")});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        m_connection.setConnectPath(s_dir->path());
        m_connection.setUsername(QStringLiteral("LedgerwellUtils"));
        m_connection.setPassword(ProgramConfig().dictionaryUserPassword);
        m_connection.connect();
        // One row a page, many kept: what the list reads is what it asked for.
        m_source = std::make_unique<ui::LookupSource>(m_connection, ui::LookupSource::Kind::Clients,
                                                      1, 1000);
        m_model = std::make_unique<ui::LookupModel>(*m_source);
        m_combo = new LookupCombo(QStringLiteral("edtSelClientList"), &m_window);
        m_other = new QLineEdit(&m_window);
        // The layout decides where the list covers the window: the other field must stay free of
        // it, as one test clicks there while the list is open.
        auto* layout = new QVBoxLayout(&m_window);
        layout->addWidget(m_other);  // above: the list drops down below the field
        layout->addWidget(m_combo);
        m_window.resize(300, 200);
        m_window.show();
        m_combo->setModel(m_model.get());
        // Records whether the list was in sight at the moment of the signal; the flag comes out as
        // 0 or 1. A listener can thus still prepare the model before the rows are shown.
        QObject::connect(m_combo, &LookupCombo::droppedDown, [this] {
            events << QStringLiteral("dropped down, shown: %1").arg(m_combo->isPoppedUp());
        });
        QObject::connect(m_combo, &LookupCombo::closedUp, [this](const QString& id) {
            events << QStringLiteral("closed up: ") + id;
        });
    }
    // The window would delete the field as its child, but only after the event list is gone, since
    // that is declared later. Deleting it here keeps the target of the connected handlers alive;
    // the window forgets a child that is deleted first.
    void TearDown() override { delete m_combo; }

    // The rows' IDs, read straight from the source.
    int firstRowOf(const QString& id) {
        // Gives the first of several rows with the same ID, or -1. The rows passed on the way are
        // read through the shared source, so they may count among its held pages too.
        for (int row = 0; row < m_source->rowCount(); ++row)
            if (m_source->resultAt(row) == id)
                return row;
        return -1;
    }
    // The ASSERT in here leaves just this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void dropDown(const QString& fieldText) {
        m_combo->lineEdit()->setText(fieldText);
        m_combo->lineEdit()->setFocus();
        QTest::keyClick(m_combo->lineEdit(), Qt::Key_F4);
        ASSERT_TRUE(m_combo->isPoppedUp());
    }
    int currentRow() const { return m_combo->popupView()->currentIndex().row(); }

    static std::unique_ptr<QTemporaryDir> s_dir;
    lw::TmdnConnection m_connection;
    std::unique_ptr<ui::LookupSource> m_source;
    std::unique_ptr<ui::LookupModel> m_model;
    QWidget m_window;
    LookupCombo* m_combo = nullptr;
    QLineEdit* m_other = nullptr;
    QStringList events;
};
std::unique_ptr<QTemporaryDir> LookupComboTest::s_dir;

}  // namespace

TEST_F(LookupComboTest, DroppingDownTellsFirstThenOpensAtTheTypedEntry) {
    // DANGEL006 has two engagements; the list opens at the first. In a list field the
    // entry being typed is the last one.
    const int dangel = firstRowOf(QStringLiteral("DANGEL006"));
    // Row 0 is where the list opens when nothing matches, so a client found there would prove
    // nothing; -1 is ruled out at the same time.
    ASSERT_GT(dangel, 0);
    ASSERT_EQ(m_source->resultAt(dangel + 1), QStringLiteral("DANGEL006"));
    // The first text shows that blanks around the entry are ignored and that the beginning of an
    // ID is enough. The second has an entry before the comma that must not be used. An unknown and
    // an empty entry both fall back to row 0.
    const struct {
        const char* how;
        QString text;
        std::function<void(LookupCombo*)> drop;
        int row;
    } cases[] = {
        {"button", QStringLiteral(" DANGEL "), [](LookupCombo* c) { c->dropButton()->click(); },
         dangel},
        {"Alt+Down", QStringLiteral("AB003, DANGEL006"),
         [](LookupCombo* c) { QTest::keyClick(c->lineEdit(), Qt::Key_Down, Qt::AltModifier); },
         dangel},
        {"F4", QStringLiteral("ZZZ"),
         [](LookupCombo* c) { QTest::keyClick(c->lineEdit(), Qt::Key_F4); }, 0},
        {"F4", QString(), [](LookupCombo* c) { QTest::keyClick(c->lineEdit(), Qt::Key_F4); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        events.clear();
        m_combo->lineEdit()->setText(c.text);
        c.drop(m_combo);
        ASSERT_TRUE(m_combo->isPoppedUp());
        EXPECT_EQ(events, QStringList{QStringLiteral("dropped down, shown: 0")});
        EXPECT_TRUE(m_combo->popup()->windowFlags().testFlag(Qt::Popup));
        EXPECT_EQ(currentRow(), c.row);
        // The current row alone could be anywhere in sight; rowAt(0) asks which row touches the
        // upper edge of the view.
        EXPECT_EQ(m_combo->popupView()->rowAt(0), c.row);  // at the top of the list
        m_combo->hidePopup();
    }
    QTableView* view = m_combo->popupView();
    QHeaderView* header = view->horizontalHeader();
    EXPECT_FALSE(header->isHidden());
    EXPECT_EQ(m_model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Name1"));
    // ClientID 10 upper-case characters, Engagement 5 under a longer caption, Name1 45.
    EXPECT_GE(header->sectionSize(0), view->fontMetrics().horizontalAdvance(QString(10, u'N')));
    EXPECT_GE(header->sectionSize(1),
              header->fontMetrics().horizontalAdvance(QStringLiteral("Engagement")));
    // The name holds 45 characters against 10 for the ID, so its column must come out at more than
    // twice the width.
    EXPECT_GT(header->sectionSize(2), 2 * header->sectionSize(0));
    // Only the rows in sight were read, not all 55.
    EXPECT_LT(m_source->pagesHeld(), m_source->rowCount() / 2);
}

TEST_F(LookupComboTest, ClosingGivesThePickedIdOrNoneAndLeavesTheField) {
    const int muller = firstRowOf(QStringLiteral("MULLER021"));
    ASSERT_GT(muller, 0);
    const struct {
        const char* how;
        std::function<void()> act;
        QString id;
    } cases[] = {
        {"type ahead, Enter",
         [this] {
             // MULLER002, MULLER007, MULLER021.
             QTest::keyClicks(m_combo->popupView(), QStringLiteral("mULLER0"));
             // Type ahead ignores letter case and stops at the first match, so two steps down lead
             // from 002 over 007 to 021.
             QTest::keyClick(m_combo->popupView(), Qt::Key_Down);
             QTest::keyClick(m_combo->popupView(), Qt::Key_Down);
             QTest::keyClick(m_combo->popupView(), Qt::Key_Return);
         },
         QStringLiteral("MULLER021")},
        {"double click",
         [this, muller] {
             QTableView* v = m_combo->popupView();
             // A row out of sight has no place in the viewport to click on, so it is scrolled in
             // before its rectangle is asked for. The click lands in the name column, yet the ID
             // of the row is reported.
             v->scrollTo(m_model->index(muller, 0));
             QTest::mouseDClick(v->viewport(), Qt::LeftButton, {},
                                v->visualRect(m_model->index(muller, 2)).center());
         },
         QStringLiteral("MULLER021")},
        {"Escape", [this] { QTest::keyClick(m_combo->popupView(), Qt::Key_Escape); }, QString()},
        {"click elsewhere", [this] { QTest::mouseClick(m_other, Qt::LeftButton); }, QString()},
        {"click on the button",
         [this] { QTest::mouseClick(m_combo->dropButton(), Qt::LeftButton); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The entry after the comma is empty, so the list opens without a match and the picked ID
        // can come from the action alone.
        ASSERT_NO_FATAL_FAILURE(dropDown(QStringLiteral("AB003, ")));
        // Removes the report of the opening, so that what is left belongs to the closing.
        events.clear();
        c.act();
        // Lets events still waiting in the queue arrive before the result is read.
        QApplication::processEvents();
        EXPECT_FALSE(m_combo->isPoppedUp());
        // Exactly one report is allowed. This matters most for the click on the button, which must
        // close the list and not open it again at once.
        EXPECT_EQ(events, QStringList{QStringLiteral("closed up: ") + c.id});
        // The field does not write the picked ID into its own text; that is up to the receiver of
        // closedUp.
        EXPECT_EQ(m_combo->lineEdit()->text(), QStringLiteral("AB003, "));
    }
}

TEST_F(LookupComboTest, WithoutAModelTheFieldIsEditableAndNothingDropsDown) {
    m_combo->setModel(nullptr);
    EXPECT_FALSE(m_combo->dropButton()->isEnabled());
    m_combo->lineEdit()->setFocus();
    QTest::keyClicks(m_combo->lineEdit(), QStringLiteral("ab1"));
    QTest::keyClick(m_combo->lineEdit(), Qt::Key_F4);
    QTest::keyClick(m_combo->lineEdit(), Qt::Key_Down, Qt::AltModifier);
    // Typed letters come out as capitals, with or without a model.
    EXPECT_EQ(m_combo->lineEdit()->text(), QStringLiteral("AB1"));
    EXPECT_FALSE(m_combo->isPoppedUp());
    EXPECT_TRUE(events.isEmpty());
    // The name given to the constructor is carried by the inner line edit, so code that looks up
    // the field by name gets the part that holds the text.
    EXPECT_EQ(m_window.findChild<QLineEdit*>(QStringLiteral("edtSelClientList")),
              m_combo->lineEdit());

    // A disabled field has no working button either.
    m_combo->setModel(m_model.get());
    EXPECT_TRUE(m_combo->dropButton()->isEnabled());
    // The line edit is disabled directly, not the whole control, and the button has to follow it.
    m_combo->lineEdit()->setEnabled(false);
    EXPECT_FALSE(m_combo->dropButton()->isEnabled());
}

TEST_F(LookupComboTest, AMissingTableDropsDownEmptyAndClosesWithoutAChoice) {
    QTemporaryDir dir;
    QProcess p;
    // Builds a second firm that lacks the client table, since the shared one must stay complete
    // for the other tests.
    p.start(QStringLiteral(LEDGERWELL_SAMPLE),
            {dir.path(), QStringLiteral("--size"), QStringLiteral("tiny"),
             QStringLiteral("--without"), QStringLiteral("CLIENT")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    lw::TmdnConnection connection;
    connection.setConnectPath(dir.path());
    connection.setUsername(QStringLiteral("LedgerwellUtils"));
    connection.setPassword(ProgramConfig().dictionaryUserPassword);
    connection.connect();
    ui::LookupSource source(connection, ui::LookupSource::Kind::Clients);
    ui::LookupModel model(source);
    m_combo->setModel(&model);

    ASSERT_NO_FATAL_FAILURE(dropDown(QStringLiteral("A")));
    EXPECT_EQ(m_combo->popupView()->model()->rowCount(), 0);
    // The error text tells a table that could not be read from one that is really empty, as both
    // show no rows.
    EXPECT_FALSE(model.errorText().isEmpty());
    events.clear();
    QTest::keyClick(m_combo->popupView(), Qt::Key_Return);
    EXPECT_EQ(events, QStringList{QStringLiteral("closed up: ")});
    // The model and its source are locals that end with this test, while the field lives on until
    // TearDown, so it must let go of them first.
    m_combo->setModel(nullptr);
}
