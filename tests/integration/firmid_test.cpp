// A renewed firm identifier: the database's FIRM row and every per-firm settings section
// follow, each entry renamed where it stands with its value, and saved at once.

#include "stubfixture.h"

#include "sync/syncrun.h"

using namespace orva;
using namespace orva::test;
using orva::sync::SyncRun;

TEST_F(StubTest, ARenewedFirmIdentifierRenamesItsEntryInPlaceInEverySection) {
    const QString otherId = QStringLiteral("{00000000-0000-0000-0000-00000000B2B2}");
    addFirm(root() + QStringLiteral("second/"), otherId);
    // Every section holds both firms, the renewed one first, so that a move to the end shows.
    int n = 0;
    for (FirmSection section : allFirmSections()) {
        ++n;
        if (m_store->GetFirmEntry(kFirmId, section).isEmpty())
            m_store->SetFirmEntry(kFirmId, QStringLiteral("kept %1").arg(n), section);
        if (m_store->GetFirmEntry(otherId, section).isEmpty())
            m_store->SetFirmEntry(otherId, QStringLiteral("other %1").arg(n), section);
        ASSERT_EQ(m_store->keyAt(section, 0), kFirmId) << sectionName(section).toStdString();
    }
    ASSERT_TRUE(m_store->SaveFirmSettings());
    QList<QStringList> before;
    for (FirmSection section : allFirmSections()) before.append(m_store->entries(section));

    QString error;
    ASSERT_TRUE(m_module->OpenFirmDatabase(firmDir(), &error)) << error.toStdString();
    m_module->ReadFirmRecord();
    ASSERT_EQ(m_module->state().firmId, kFirmId);
    SyncRun run(*m_module, *m_store, ProgramValues{}, home());
    run.AssignNewFirmId();
    m_module->CloseFirmDatabase();

    const QString newId = scalar(QStringLiteral("SELECT FirmID FROM FIRM")).toString();
    ASSERT_NE(newId, kFirmId);
    EXPECT_EQ(m_module->state().firmId, newId);
    FirmSettingsStore reread(home(), "Amber otter paddles 9");
    ASSERT_EQ(reread.LoadFirmSettings(), LoadStatus::Ok);
    for (qsizetype i = 0; i < before.size(); ++i) {
        const FirmSection section = allFirmSections()[static_cast<size_t>(i)];
        SCOPED_TRACE(sectionName(section).toStdString());
        QStringList expected = before[i];
        expected[0] = newId + u'=' + entryValue(expected[0]);
        EXPECT_EQ(m_store->entries(section), expected);
        EXPECT_EQ(reread.entries(section), expected) << "the renewal was not saved";
    }
}
