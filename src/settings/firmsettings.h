#pragma once
// The per-firm settings: 26 sections kept in memory as ordered lists of "firm key=value"
// entries, at most one per firm, loaded from and saved to the enciphered settings file
// "OrvaAdmin.ini" in the settings directory.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

namespace orva {

enum class FirmSection {
    IDFirm,
    IDDirectory,
    IDLastSynch,
    IDSchedule,
    IDUser,
    IDPassword,
    IDIncDroppedClients,
    IDIncClosedProjects,
    IDProjForSelEmpActive,
    IDProjForSelEmpRng1,
    IDProjForSelEmpRng2,
    IDProjForSelEmpList,
    IDProjForSelEmpUseList,
    IDProjForSelCltActive,
    IDProjForSelCltRng1,
    IDProjForSelCltRng2,
    IDProjForSelCltList,
    IDProjForSelCltUseList,
    IDSelProjActive,
    IDSelProjRng1,
    IDSelProjRng2,
    IDSelProjList,
    IDSelProjUseList,
    IDHandleMissedEvents,
    IDHandleMissedEventsHours,
    IDCltActionOverride,
};

constexpr int kFirmSectionCount = 26;
constexpr int kMaxFirms = 10;

// The sections in the order they are written to the file.
const std::array<FirmSection, kFirmSectionCount>& allFirmSections();
QString sectionName(FirmSection section);

// What a login records about the firm (see RecordFirmLogin).
struct FirmLogin {
    QString firmKey;
    QString firmName;
    QString dataDirectory;
    QString loginName;
    QString scrambledPassword;
};

// One firm of the overview that every load rebuilds, in the order of the settings: the
// stored values as they are; the front ends decide how to show them.
struct FirmOverviewEntry {
    int position = 0;  // 0-based, in the per-firm sections
    QString key;
    QString name;
    QString directory;
    QString schedule;
    QString lastSynch;
};

enum class LoadStatus {
    Ok,            // consistent (or no file at all)
    Inconsistent,  // the parallel sections differ in length; the sections stay as read
    Unreadable     // the file cannot be read or is not a settings file for this key
};

class FirmSettingsStore {
public:
    // `settingsDir` ends in "/"; `key` is the settings key (must not be empty).
    FirmSettingsStore(QString settingsDir, QByteArray key);

    QString settingsFilePath() const;
    QString workingCopyPath() const;

    void ClearFirmSettings();
    // Reads the file into the sections and rebuilds the overview list. LastUser is read
    // into lastUser(). After Unreadable the store refuses to save until a load succeeds,
    // so a file the program could not understand is never overwritten.
    LoadStatus LoadFirmSettings();
    // Writes all sections; the previous file stays whole if anything fails.
    bool SaveFirmSettings();

    QString GetFirmEntry(const QString& firmKey, FirmSection section) const;
    bool SetFirmEntry(const QString& firmKey, const QString& value, FirmSection section);
    void RenameFirmKey(const QString& oldKey, const QString& newKey, FirmSection section);
    // Records the firm of a login; true when the firm already had an IDFirm entry.
    bool RecordFirmLogin(const FirmLogin& login);

    // Removes every entry of the firm from all sections; false when it had none.
    bool RemoveFirmSettings(const QString& firmKey);

    // The raw entries ("key=value") of a section, in order.
    const QStringList& entries(FirmSection section) const;
    QStringList& entries(FirmSection section);
    int firmCount() const { return entries(FirmSection::IDDirectory).size(); }
    // Firm key of the i-th entry (0-based) of a section, or empty.
    QString keyAt(FirmSection section, int index) const;

    // Five lines per firm, rebuilt by every load.
    const QList<FirmOverviewEntry>& overview() const { return m_overview; }
    QString lastUser() const { return m_lastUser; }
    QString errorString() const { return m_error; }

private:
    void buildOverview();

    QString m_dir;
    QByteArray m_key;
    std::array<QStringList, kFirmSectionCount> m_sections;
    QList<FirmOverviewEntry> m_overview;
    QString m_lastUser;
    QString m_error;
    bool m_canSave = true;
};

// The text before an entry's first "=" and the text after it.
QString entryKey(const QString& entry);
QString entryValue(const QString& entry);

}  // namespace orva
