#include "settings/firmsettings.h"

#include "platform/atomicfile.h"
#include "platform/inifile.h"
#include "settings/cipher.h"
#include "settings/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFirmSettings, "orva.settings.firms")

namespace orva {

namespace {
using enum FirmSection;
constexpr std::array<FirmSection, kFirmSectionCount> makeSections() {
    std::array<FirmSection, kFirmSectionCount> all{};
    for (int i = 0; i < kFirmSectionCount; ++i) all[i] = static_cast<FirmSection>(i);
    return all;
}
constexpr auto kSections = makeSections();
// In enum order, which is the order of the file.
const char* const kNames[kFirmSectionCount] = {
    "IDFirm",
    "IDDirectory",
    "IDLastSynch",
    "IDSchedule",
    "IDUser",
    "IDPassword",
    "IDIncDroppedClients",
    "IDIncClosedProjects",
    "IDProjForSelEmpActive",
    "IDProjForSelEmpRng1",
    "IDProjForSelEmpRng2",
    "IDProjForSelEmpList",
    "IDProjForSelEmpUseList",
    "IDProjForSelCltActive",
    "IDProjForSelCltRng1",
    "IDProjForSelCltRng2",
    "IDProjForSelCltList",
    "IDProjForSelCltUseList",
    "IDSelProjActive",
    "IDSelProjRng1",
    "IDSelProjRng2",
    "IDSelProjList",
    "IDSelProjUseList",
    "IDHandleMissedEvents",
    "IDHandleMissedEventsHours",
    "IDCltActionOverride",
};

bool isKnownSection(const QString& name) {
    for (const char* n : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A deciphered settings file is INI text whose first line names one of our sections.
// Text deciphered with the wrong key, or a file that is not ours, fails this test, and
// the store then refuses to save over it.
bool looksLikeSettingsText(const QByteArray& text) {
    bool first = true;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const bool header = line.startsWith('[') && line.endsWith(']');
        if (first) {
            if (!header || !isKnownSection(QString::fromUtf8(line.mid(1, line.size() - 2))))
                return false;
            first = false;
        } else if (!header && !line.contains('=')) {
            return false;
        }
    }
    return true;
}

int indexOf(const QStringList& list, const QString& key, Qt::CaseSensitivity cs) {
    for (int i = 0; i < list.size(); ++i)
        if (entryKey(list[i]).compare(key, cs) == 0)
            return i;
    return -1;
}
}  // namespace

const std::array<FirmSection, kFirmSectionCount>& allFirmSections() {
    return kSections;
}

QString sectionName(FirmSection section) {
    return QLatin1String(kNames[static_cast<int>(section)]);
}

QString entryKey(const QString& entry) {
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? entry : entry.left(eq);
}

QString entryValue(const QString& entry) {
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? QString() : entry.mid(eq + 1);
}

FirmSettingsStore::FirmSettingsStore(QString settingsDir, QByteArray key)
    : m_dir(std::move(settingsDir)), m_key(std::move(key)) {
    if (!m_dir.endsWith(u'/'))
        m_dir += u'/';
}

QString FirmSettingsStore::settingsFilePath() const {
    return m_dir + QStringLiteral("OrvaAdmin.ini");
}
QString FirmSettingsStore::workingCopyPath() const {
    return m_dir + QStringLiteral("OrvaAdmin.tmp");
}

void FirmSettingsStore::ClearFirmSettings() {
    for (QStringList& s : m_sections) s.clear();
}

const QStringList& FirmSettingsStore::entries(FirmSection section) const {
    return m_sections[static_cast<int>(section)];
}
QStringList& FirmSettingsStore::entries(FirmSection section) {
    return m_sections[static_cast<int>(section)];
}

QString FirmSettingsStore::keyAt(FirmSection section, int index) const {
    const QStringList& list = entries(section);
    return index >= 0 && index < list.size() ? entryKey(list[index]) : QString();
}

LoadStatus FirmSettingsStore::LoadFirmSettings() {
    ClearFirmSettings();
    m_overview.clear();
    m_error.clear();
    m_lastUser = readLastUser();
    if (m_key.isEmpty()) {
        m_canSave = false;
        m_error =
            QStringLiteral("The settings key is empty; set [Settings] Key in orvaadmin.conf.");
        return LoadStatus::Unreadable;
    }
    // The deciphered text is never written to disk; a working copy left behind by an
    // older version would hold the settings in the clear, so it goes.
    if (QFileInfo::exists(workingCopyPath()))
        QFile::remove(workingCopyPath());
    // New files of saves that were killed before their rename; a live save keeps its own.
    removeAbandonedNewFiles(settingsFilePath());

    const QString path = settingsFilePath();
    if (!QFileInfo::exists(path)) {
        m_canSave = true;
        return LoadStatus::Ok;
    }
    QByteArray ciphered;
    QString readError;
    if (!readWholeFile(path, &ciphered, &readError)) {
        m_canSave = false;
        m_error = readError;
        return LoadStatus::Unreadable;
    }
    QByteArray plain;
    if (!decipherText(ciphered, m_key, &plain) || !looksLikeSettingsText(plain)) {
        m_canSave = false;
        m_error = QStringLiteral(
                      "The settings file %1 cannot be read: it is damaged or was written with "
                      "another settings key. It has been left as it is.")
                      .arg(QDir::toNativeSeparators(path));
        return LoadStatus::Unreadable;
    }
    m_canSave = true;

    const IniFile ini = IniFile::parse(plain, /*exactValues=*/true);
    for (FirmSection s : kSections) {
        QStringList& list = entries(s);
        for (const IniEntry& e : ini.entries(sectionName(s))) list << e.key + u'=' + e.value;
    }
    buildOverview();

    const qsizetype n = entries(IDDirectory).size();
    for (FirmSection s : {IDLastSynch, IDSchedule, IDUser, IDFirm}) {
        if (entries(s).size() != n) {
            m_error =
                QStringLiteral("Your ini file is corrupted. Please exit the program and fix it.");
            // Saving would write the mismatched sections back as if they were sound.
            m_canSave = false;
            return LoadStatus::Inconsistent;
        }
    }
    return LoadStatus::Ok;
}

void FirmSettingsStore::buildOverview() {
    const QStringList& firms = entries(IDFirm);
    for (int i = 0; i < entries(IDUser).size(); ++i) {
        if (i >= firms.size())
            break;  // the list stops where the firm names run out
        const QString key = entryKey(firms[i]);
        m_overview.append({i, key, GetFirmEntry(key, IDFirm), GetFirmEntry(key, IDDirectory),
                           GetFirmEntry(key, IDSchedule), GetFirmEntry(key, IDLastSynch)});
    }
}

bool FirmSettingsStore::SaveFirmSettings() {
    if (!m_canSave) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("The settings were not loaded; nothing was saved.");
        return false;
    }
    IniFile ini;
    for (FirmSection s : kSections)
        for (const QString& entry : entries(s))
            ini.appendEntry(sectionName(s), entryKey(entry), entryValue(entry));
    QString error;
    if (!writeFileAtomically(settingsFilePath(), encipherText(ini.toText(), m_key), &error)) {
        m_error = error;
        qCWarning(lcFirmSettings) << "saving the firm settings failed:" << error;
        return false;
    }
    return true;
}

QString FirmSettingsStore::GetFirmEntry(const QString& firmKey, FirmSection section) const {
    const QStringList& list = entries(section);
    const int i = indexOf(list, firmKey, Qt::CaseInsensitive);
    return i < 0 ? QString() : entryValue(list[i]);
}

bool FirmSettingsStore::SetFirmEntry(const QString& firmKey, const QString& value,
                                     FirmSection section) {
    QStringList& list = entries(section);
    const int i = indexOf(list, firmKey, Qt::CaseInsensitive);
    if (i >= 0) {
        list[i] = firmKey + u'=' + value;
        return true;
    }
    list << firmKey + u'=' + value;
    return false;
}

void FirmSettingsStore::RenameFirmKey(const QString& oldKey, const QString& newKey,
                                      FirmSection section) {
    QStringList& list = entries(section);
    const int i = indexOf(list, oldKey, Qt::CaseSensitive);
    if (i < 0)
        return;
    const QString value = entryValue(list[i]);
    list.removeAt(i);
    list << newKey + u'=' + value;
}

bool FirmSettingsStore::RecordFirmLogin(const FirmLogin& login) {
    const QString& key = login.firmKey;
    const QString schedule = GetFirmEntry(key, IDSchedule);
    SetFirmEntry(key, schedule.isEmpty() ? QStringLiteral("NULL") : schedule, IDSchedule);
    SetFirmEntry(key, login.dataDirectory, IDDirectory);
    const QString last = GetFirmEntry(key, IDLastSynch);
    SetFirmEntry(key, last.isEmpty() ? QStringLiteral("NEW") : last, IDLastSynch);
    SetFirmEntry(key, login.loginName, IDUser);
    SetFirmEntry(key, login.scrambledPassword, IDPassword);
    return SetFirmEntry(
        key, login.firmName.isEmpty() ? QStringLiteral("Not Found") : login.firmName, IDFirm);
}

bool FirmSettingsStore::RemoveFirmSettings(const QString& firmKey) {
    bool removed = false;
    for (QStringList& list : m_sections) {
        const int i = indexOf(list, firmKey, Qt::CaseInsensitive);
        if (i >= 0) {
            list.removeAt(i);
            removed = true;
        }
    }
    return removed;
}

}  // namespace orva
