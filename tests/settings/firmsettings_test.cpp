/*
 * Tests a store that keeps per-firm entries in parallel sections of an enciphered ini file. Most
 * tests follow one path: build plain ini text, encipher it with the support cipher, write it, load
 * it through the store and query it; saves are checked by going the other way. A load must come
 * before a save, because its status decides whether the save may replace the file: unreadable or
 * inconsistent content blocks it. The remaining tests cover entry edits in memory, failed writes,
 * leftover working files and saves cut off by a kill.
 */
#include "settings/firmsettings.h"

#include "settings/cipher.h"
#include "support/classicsettings.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orva;
using orva::test::readFile;
using orva::test::writeFile;

namespace {
using namespace orva::test;
const QByteArray kKey = kSettingsKey;
// Passing false enciphers and true deciphers. Expected bytes come from here rather than from the
// store under test, so an error shared by its reading and writing would still show.
QByteArray referenceCipher(const QByteArray& text, bool decipher) {
    return classicCipher(text, decipher);
}

class FirmSettingsTest : public orva::test::IsolatedTest {
protected:
    // Each call gives a new store with nothing loaded, so a test that calls it twice sees in the
    // second one just what reached the disk.
    FirmSettingsStore store() const { return FirmSettingsStore(home(), kKey); }
    QString iniPath() const { return home() + QStringLiteral("OrvaAdmin.ini"); }
};
}  // namespace

TEST_F(FirmSettingsTest, ReadsAFileOfASingleByteCodePageWhoseNameEnciphersTo0xFF) {
    // The firm name's last letter lands on 255 with its key byte, so the classic cipher
    // wrote a raw 0xFF into the line.
    QByteArray line = QByteArray(kFirmA) + "=Caf";
    // k is the position in the key for the next character. It starts at 0 for the line and skips
    // spaces, because the cipher begins the key afresh on each line and a space uses up no key
    // byte.
    int k = 0;
    for (const char ch : line) k += ch == ' ' ? 0 : 1;
    // Captures k by reference, so each call gives the byte for the current position. The unsigned
    // cast keeps key bytes above 127 from turning negative in the subtraction.
    const auto keyByte = [&] { return static_cast<unsigned char>(kKey[k % kKey.size()]); };
    // Pads until the key byte is 95 or less. With a key byte of 111 the letter would be 144, below
    // 0xA0, so an 'e' is added and the next position tried; with 65 it is 190, which is accepted.
    // The key must contain such a low byte for the loop to end.
    while (255 - keyByte() < 0xA0) {  // a printable Latin-1 letter or sign
        line += 'e';
        ++k;
    }
    line += static_cast<char>(255 - keyByte());
    const QByteArray name = line.mid(line.indexOf('=') + 1);
    const QByteArray key = QByteArray(kFirmA);
    // Five sections with one entry each. The password and project list sections are absent, and
    // the load is still expected to be Ok: a section missing altogether does not count as a length
    // mismatch here.
    const QByteArray ini = "[IDFirm]\r\n" + line + "\r\n[IDDirectory]\r\n" + key +
                           "=/srv/f/\r\n[IDLastSynch]\r\n" + key + "=NEW\r\n[IDSchedule]\r\n" +
                           key + "=NULL\r\n[IDUser]\r\n" + key + "=admin\r\n";
    const QByteArray enciphered = referenceCipher(ini, false);
    // Guards the setup: without a raw 0xFF in the file, the rest would pass without testing the
    // case.
    ASSERT_TRUE(enciphered.contains('\xFF'));
    writeFile(iniPath(), enciphered);
    FirmSettingsStore s = store();
    ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok) << s.errorString().toStdString();
    // Latin-1 maps each byte to one character, so the expected name keeps the high letter exactly
    // as it was built.
    EXPECT_EQ(s.GetFirmEntry(QString::fromLatin1(kFirmA), FirmSection::IDFirm),
              QString::fromLatin1(name));
    EXPECT_EQ(s.GetFirmEntry(QString::fromLatin1(kFirmA), FirmSection::IDUser),
              QStringLiteral("admin"));
}

// One firm name stands against two directories, so the sections disagree. Saving is refused in
// that state, and the bytes stay as they were.
TEST_F(FirmSettingsTest, AnInconsistentFileIsNeverSavedOver) {
    writeFile(
        iniPath(),
        referenceCipher("[IDFirm]\r\n{A}=One\r\n[IDDirectory]\r\n{A}=/a/\r\n{B}=/b/\r\n", false));
    const QByteArray before = readFile(iniPath());
    FirmSettingsStore s = store();
    ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Inconsistent);
    EXPECT_FALSE(s.SaveFirmSettings());
    EXPECT_EQ(readFile(iniPath()), before);
}

TEST_F(FirmSettingsTest, LoadsAFileEncipheredIndependently) {
    writeFile(iniPath(), referenceCipher(threeFirmIni(), false));
    FirmSettingsStore s = store();
    ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok) << s.errorString().toStdString();
    EXPECT_EQ(s.firmCount(), 3);
    for (FirmSection sec : allFirmSections())
        EXPECT_EQ(s.entries(sec).size(), 3) << sectionName(sec).toStdString();
    // The key is looked up in lower case to show that finding an entry ignores case.
    EXPECT_EQ(s.GetFirmEntry(QString::fromLatin1(kFirmB).toLower(), FirmSection::IDSelProjList),
              QStringLiteral("IDSelProjList-1"));
    // The double space and the trailing space belong to the value; trimming on load would change
    // what a later save writes back.
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDSchedule), QStringLiteral("Daily  03:00 AM "));
    const QList<FirmOverviewEntry>& overview = s.overview();
    ASSERT_EQ(overview.size(), 3);
    const QString keys[] = {kFirmA, kFirmB, kFirmC};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(overview[i].position, i);
        EXPECT_EQ(overview[i].key, keys[i]);
        // Position 0 gives "Firm a" with directory "/srv/data/f0/", position 1 "Firm b" with
        // "/srv/data/f1/", so an overview that mixed up rows would fail.
        EXPECT_EQ(overview[i].name, QStringLiteral("Firm ") + QChar(u'a' + i));
        EXPECT_EQ(overview[i].directory, QStringLiteral("/srv/data/f%1/").arg(i));
    }
    EXPECT_EQ(overview[0].lastSynch, QStringLiteral("46005.5"));
    // The overview passes the last run on as raw text; a value that is no serial number does not
    // make the load fail.
    EXPECT_EQ(overview[2].lastSynch, QStringLiteral("garbage"));
    EXPECT_EQ(overview[0].schedule, QStringLiteral("Daily  03:00 AM "));
    EXPECT_EQ(overview[1].schedule, QStringLiteral("NULL"));
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("OrvaAdmin.tmp")));
}

TEST_F(FirmSettingsTest, SavesTheClassicLayoutByteForByte) {
    writeFile(iniPath(), referenceCipher(threeFirmIni(), false));
    FirmSettingsStore s = store();
    ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok);
    writeFile(iniPath(), "");  // make sure the save really writes
    ::umask(0);
    // The umask is 0 during the save, so it takes no permission bits away. The private mode
    // checked below must therefore come from the store itself.
    ASSERT_TRUE(s.SaveFirmSettings()) << s.errorString().toStdString();
    ::umask(022);
    const QByteArray saved = readFile(iniPath());
    EXPECT_EQ(saved, referenceCipher(threeFirmIni(), false));
    EXPECT_EQ(referenceCipher(saved, true), threeFirmIni());
    // Qt keeps each permission class in its own hex digit, group in 0x0070 and others in 0x0007,
    // so 0x0077 covers both.
    EXPECT_EQ(QFileInfo(iniPath()).permissions().toInt() & 0x0077, 0);
    // Hidden files are listed too, so a working file left beside the result would be noticed.
    EXPECT_EQ(QDir(home()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("OrvaAdmin.ini")});
}

TEST_F(FirmSettingsTest, SectionsWithoutEntriesAreLeftOut) {
    FirmSettingsStore s = store();
    ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok);  // no file: empty and consistent
    EXPECT_TRUE(s.overview().isEmpty());
    // The return value is false because the firm was not known before. Its null name is stored as
    // "Not Found", and a new firm starts with NEW as last run and NULL as schedule. No project
    // list is set, so that section does not appear in the saved text.
    EXPECT_FALSE(s.RecordFirmLogin(
        {kFirmA, QString(), QStringLiteral("/d/"), QStringLiteral("admin"), QStringLiteral("@x")}));
    ASSERT_TRUE(s.SaveFirmSettings());
    EXPECT_EQ(referenceCipher(readFile(iniPath()), true),
              QByteArray("[IDFirm]\r\n") + kFirmA + "=Not Found\r\n[IDDirectory]\r\n" + kFirmA +
                  "=/d/\r\n[IDLastSynch]\r\n" + kFirmA + "=NEW\r\n[IDSchedule]\r\n" + kFirmA +
                  "=NULL\r\n[IDUser]\r\n" + kFirmA + "=admin\r\n[IDPassword]\r\n" + kFirmA +
                  "=@x\r\n");
}

TEST_F(FirmSettingsTest, NonAsciiNamesAndDirectoriesSurviveSaveAndLoad) {
    const QString name = QStringLiteral("Müller & Söhne GmbH");
    const QString dir = QStringLiteral("/srv/firmen/größe/");
    const QString user = QStringLiteral("jürgen.ø");
    {
        FirmSettingsStore s = store();
        ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok);
        s.RecordFirmLogin({kFirmA, name, dir, user, QStringLiteral("@a\u00e9B")});
        // The Chinese characters have no form in a single-byte Western code page, so this value
        // survives only if the file can hold more than Latin-1.
        s.SetFirmEntry(kFirmA, QStringLiteral("Ärzte, Œuvre; 北京"), FirmSection::IDSelProjList);
        ASSERT_TRUE(s.SaveFirmSettings());
    }
    FirmSettingsStore s = store();
    ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok);
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDFirm), name);
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDDirectory), dir);
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDUser), user);
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDPassword), QStringLiteral("@a\u00e9B"));
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDSelProjList),
              QStringLiteral("Ärzte, Œuvre; 北京"));
    EXPECT_EQ(s.overview().first().name, name);
}

TEST_F(FirmSettingsTest, UnequalSectionsAreReportedAndKeptAsRead) {
    QByteArray ini = threeFirmIni();
    // Text put directly before the [IDPassword] header becomes the last entry of the section above
    // it, IDUser, which then has four entries against three elsewhere.
    ini.replace("[IDPassword]",
                QByteArray("{44444444-4444-4444-4444-444444444444}=extra\r\n[IDPassword]"));
    writeFile(iniPath(), referenceCipher(ini, false));
    FirmSettingsStore s = store();
    EXPECT_EQ(s.LoadFirmSettings(), LoadStatus::Inconsistent);
    EXPECT_EQ(s.entries(FirmSection::IDUser).size(), 4);
    EXPECT_EQ(s.entries(FirmSection::IDFirm).size(), 3);
    EXPECT_EQ(s.overview().size(), 3);  // stops where the firm names run out
}

// Each case fails to decipher into a settings file for a different reason: wrong key, never
// enciphered, random bytes, or too short. The store remembers that failure, so a later save is
// refused even though there is new data in memory.
TEST_F(FirmSettingsTest, UnreadableFilesAreNeverOverwritten) {
    const QByteArray good = referenceCipher(threeFirmIni(), false);
    struct Case {
        const char* what;
        QByteArray bytes;
        QByteArray key;
    };
    const QList<Case> cases = {
        {"another key", good, "Another key entirely!"},
        {"plain text", threeFirmIni(), kKey},
        {"garbage", QByteArray("\x01\x02\xff\xfe garbage\r\nmore"), kKey},
        {"cut inside the first line", good.left(5), kKey},
    };
    for (const Case& c : cases) {
        writeFile(iniPath(), c.bytes);
        FirmSettingsStore s(home(), c.key);
        EXPECT_EQ(s.LoadFirmSettings(), LoadStatus::Unreadable) << c.what;
        EXPECT_FALSE(s.errorString().isEmpty()) << c.what;
        // Gives the store something to write, so the refused save cannot be explained by there
        // being nothing to save.
        s.RecordFirmLogin({kFirmA, QStringLiteral("x"), QStringLiteral("/x/"), QStringLiteral("u"),
                           QStringLiteral("p")});
        EXPECT_FALSE(s.SaveFirmSettings()) << c.what;
        EXPECT_EQ(readFile(iniPath()), c.bytes) << c.what;
    }
}

TEST_F(FirmSettingsTest, EmptyAndLineCutFilesLoad) {
    writeFile(iniPath(), "");
    FirmSettingsStore s = store();
    // A file of zero bytes counts like a missing one: no firms, and no error.
    EXPECT_EQ(s.LoadFirmSettings(), LoadStatus::Ok);
    EXPECT_EQ(s.firmCount(), 0);

    // A file cut at a line end loses whole entries: the lengths then disagree.
    const QByteArray good = referenceCipher(threeFirmIni(), false);
    // The header can be found in its enciphered form because the key starts again on every line,
    // so the same line gives the same bytes wherever it stands.
    const qsizetype cut = good.indexOf(referenceCipher("[IDSchedule]", false));
    // Takes 60 bytes past the start of the header, then goes back to the last line end and keeps
    // its two bytes. If that line end is at cut + 50, the file is cut + 52 bytes long and ends on
    // a whole line.
    writeFile(iniPath(), good.left(cut + 60).left(good.lastIndexOf("\r\n", cut + 60) + 2));
    // The same store loads again; the new status replaces the Ok from the empty file.
    EXPECT_EQ(s.LoadFirmSettings(), LoadStatus::Inconsistent);
}

TEST_F(FirmSettingsTest, EntryOperations) {
    FirmSettingsStore s = store();
    const auto sec = FirmSection::IDSchedule;
    // SetFirmEntry returns true when it replaced an entry and false when it added one.
    EXPECT_FALSE(s.SetFirmEntry(kFirmA, QStringLiteral("1"), sec));
    EXPECT_FALSE(s.SetFirmEntry(kFirmB, QStringLiteral("2"), sec));
    EXPECT_TRUE(s.SetFirmEntry(QString::fromLatin1(kFirmA).toLower(), QStringLiteral("3"), sec));
    EXPECT_EQ(s.entries(sec).size(), 2);
    EXPECT_EQ(entryValue(s.entries(sec)[0]), QStringLiteral("3"));  // replaced where it stood
    EXPECT_EQ(s.GetFirmEntry(kFirmC, sec), QString());

    s.RenameFirmKey(kFirmC, QStringLiteral("{NEW}"), sec);  // not there: nothing changes
    s.RenameFirmKey(QString::fromLatin1(kFirmB).toLower(), QStringLiteral("{NEW}"),
                    sec);  // not exact
    EXPECT_EQ(s.keyAt(sec, 1), QString::fromLatin1(kFirmB));
    // This lower-case key matches where the one for the second firm did not, because the
    // replacement above stored the first firm's key in lower case. Renaming compares the exact
    // spelling. The renamed entry also moves to the end of its section.
    s.RenameFirmKey(QString::fromLatin1(kFirmA).toLower(), QStringLiteral("{NEW}"), sec);
    EXPECT_EQ(s.entries(sec), (QStringList{QString::fromLatin1(kFirmB) + QStringLiteral("=2"),
                                           QStringLiteral("{NEW}=3")}));
}

TEST_F(FirmSettingsTest, RecordFirmLoginKeepsScheduleAndLastRun) {
    FirmSettingsStore s = store();
    const FirmLogin login{kFirmA, QStringLiteral("Firm"), QStringLiteral("/d/"),
                          QStringLiteral("admin"), QStringLiteral("@p")};
    EXPECT_FALSE(s.RecordFirmLogin(login));
    int withEntry = 0;
    for (FirmSection sec : allFirmSections()) withEntry += s.entries(sec).size();
    // A first login puts one entry into each of six sections; the project list stays without one.
    EXPECT_EQ(withEntry, 6);

    s.SetFirmEntry(kFirmA, QStringLiteral("Wed  11:30 PM "), FirmSection::IDSchedule);
    s.SetFirmEntry(kFirmA, QStringLiteral("46005.25"), FirmSection::IDLastSynch);
    FirmLogin again = login;
    again.loginName = QStringLiteral("other");
    // The firm is now known, so the result is true. Login data is replaced, but the schedule and
    // last run set just above must not fall back to NULL and NEW.
    EXPECT_TRUE(s.RecordFirmLogin(again));
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDSchedule), QStringLiteral("Wed  11:30 PM "));
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDLastSynch), QStringLiteral("46005.25"));
    EXPECT_EQ(s.GetFirmEntry(kFirmA, FirmSection::IDUser), QStringLiteral("other"));
    EXPECT_EQ(s.firmCount(), 1);
}

TEST_F(FirmSettingsTest, AFailedSaveLeavesThePreviousFile) {
    FirmSettingsStore s(home() + QStringLiteral("gone/"), kKey);
    // A missing directory loads like a missing file, so the store is in a state that permits
    // saving and the failure below comes from the write itself.
    ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok);
    s.RecordFirmLogin({kFirmA, QStringLiteral("F"), QStringLiteral("/d/"), QStringLiteral("u"),
                       QStringLiteral("p")});
    EXPECT_FALSE(s.SaveFirmSettings());  // the directory does not exist
    EXPECT_FALSE(s.errorString().isEmpty());
}

TEST_F(FirmSettingsTest, AStaleWorkingCopyIsRemovedOnLoad) {
    // The leftover holds deciphered settings in plain text, so loading removes it even when there
    // is no ini file to read.
    writeFile(home() + QStringLiteral("OrvaAdmin.tmp"), threeFirmIni());
    FirmSettingsStore s = store();
    s.LoadFirmSettings();
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("OrvaAdmin.tmp")));
}

#ifdef SAVE_LOOP_HELPER
// A helper process saves again and again while this test kills it at random moments;
// after every kill the settings file must be whole: one of the versions that was saved.
TEST_F(FirmSettingsTest, KilledSavesNeverLeaveAPartialFile) {
    // The fixed seed repeats the same delays on every run, though where a kill falls within a save
    // still depends on scheduling.
    QRandomGenerator rng(20261216);
    for (int round = 0; round < 25; ++round) {
        QProcess p;
        p.start(QStringLiteral(SAVE_LOOP_HELPER), {home()});
        // Output from the helper shows that a file exists before the kill. Otherwise a missing
        // file would load as Ok with no firms and fail the count below.
        ASSERT_TRUE(p.waitForReadyRead(10000));  // the first save is done
        // Waits between 1 and 29999 microseconds, as the upper bound is exclusive, to hit
        // different stages of a save.
        QThread::usleep(rng.bounded(1, 30000));
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        // The helper must be gone before the file is read, or it could still be replacing it.
        p.waitForFinished(10000);
        FirmSettingsStore s = store();
        ASSERT_EQ(s.LoadFirmSettings(), LoadStatus::Ok) << "round " << round;
        const int n = s.firmCount();
        ASSERT_GE(n, 1);
        // Every firm's login name must equal the first firm's. A difference would mean that
        // entries from two saves had been mixed in one file.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(s.GetFirmEntry(s.keyAt(FirmSection::IDDirectory, i), FirmSection::IDUser),
                      s.GetFirmEntry(s.keyAt(FirmSection::IDDirectory, 0), FirmSection::IDUser))
                << "entries of one save must belong together";
        const QStringList left = QDir(home()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& f : left)
            if (f != QStringLiteral("OrvaAdmin.ini"))
                QFile::remove(home() + f);  // a kill may leave the unfinished new file beside it
    }
}
#endif
