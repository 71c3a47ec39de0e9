#pragma once
// INI text with the semantics of the classic profile functions: sections stay in file
// order, an entry is split at its first "=", names compare without regard to case,
// a section can be erased as a whole, and the text is written with CR LF line ends.
// QSettings' IniFormat escapes keys and values its own way, which other tools reading
// these files would not understand.

#include <QByteArray>
#include <QList>
#include <QString>

namespace orva {

struct IniEntry {
    QString key;
    QString value;
};

class IniFile {
public:
    // Parses text (UTF-8; CR LF, LF or CR line ends). Lines before the first section,
    // comment lines (";") and lines without "=" are ignored, as the profile functions do.
    // The profile functions trim blanks around values; with `exactValues` a value is kept
    // exactly as written (values such as " 03:00 AM " carry meaningful blanks).
    static IniFile parse(const QByteArray& text, bool exactValues = false);

    QByteArray toText() const;

    QStringList sectionNames() const;
    QList<IniEntry> entries(const QString& section) const;
    QString value(const QString& section, const QString& key,
                  const QString& fallback = QString()) const;
    bool contains(const QString& section, const QString& key) const;

    // Replaces the first entry of the key in place, or appends it at the end of the
    // section; a missing section is appended at the end of the file.
    void setValue(const QString& section, const QString& key, const QString& value);
    // Appends an entry even when the key is already present (profile writers never do
    // this; the settings store uses it to keep one entry per firm in list order).
    void appendEntry(const QString& section, const QString& key, const QString& value);
    void eraseSection(const QString& section);
    void eraseKey(const QString& section, const QString& key);

private:
    struct Section {
        QString name;
        QList<IniEntry> entries;
    };
    Section* find(const QString& name);
    const Section* find(const QString& name) const;
    Section& findOrAppend(const QString& name);

    QList<Section> m_sections;
};

}  // namespace orva
