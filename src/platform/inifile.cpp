/*
 * Turns INI text into an ordered list of sections with ordered entries, and back. Lookups and
 * changes go through find() or findOrAppend(), which ignore case, so a section name occurs once in
 * the list however often the text repeats its header. Keys may occur several times: lookups and
 * setValue() use the first, eraseKey() removes them all. Comments and blank lines are not kept, so
 * parsing and writing back drops them.
 */
#include "platform/inifile.h"

#include <QStringDecoder>

namespace orva {

namespace {
// Files written on other systems may hold single-byte (Latin-1) text; such a line is
// not valid UTF-8 and is read byte for byte instead of being turned into U+FFFD.
QString decodeLine(const QByteArray& raw) {
    // Stateless makes a sequence cut off at the end of the line an error instead of leaving it
    // pending. A lone byte E4, for example, is invalid UTF-8 and is read as Latin-1 "ä".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return text;
}
}  // namespace

IniFile IniFile::parse(const QByteArray& text, bool exactValues) {
    IniFile ini;
    Section* current = nullptr;
    QByteArray normalised = text;
    // The pairs go first, so that CR LF becomes one line end and not two.
    normalised.replace("\r\n", "\n");
    normalised.replace('\r', '\n');
    const QList<QByteArray> lines = normalised.split('\n');
    for (const QByteArray& raw : lines) {
        const QString untrimmed = decodeLine(raw);
        const QString line = untrimmed.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // A "[" without "]" is no header and falls through to the entry code, so "[a=b"
            // becomes an entry with key "[a".
            if (close > 0) {
                // This points into the section list, which may move when a section is appended.
                // That happens only here during parsing, where the pointer is replaced as well. A
                // repeated header leads back to the first section of that name.
                current = &ini.findOrAppend(line.mid(1, close - 1).trimmed());
                continue;
            }
        }
        const qsizetype eq = line.indexOf(u'=');
        if (current == nullptr || eq < 0)
            continue;
        // "Time= 03:00 AM " yields " 03:00 AM " with exactValues and "03:00 AM" without. The "="
        // is searched again because leading blanks shift its position in the untrimmed line.
        const QString value =
            exactValues ? untrimmed.mid(untrimmed.indexOf(u'=') + 1) : line.mid(eq + 1).trimmed();
        current->entries.append({line.left(eq).trimmed(), value});
    }
    return ini;
}

QByteArray IniFile::toText() const {
    QByteArray out;
    for (const Section& s : m_sections) {
        out += '[' + s.name.toUtf8() + "]\r\n";
        for (const IniEntry& e : s.entries) out += e.key.toUtf8() + '=' + e.value.toUtf8() + "\r\n";
    }
    return out;
}

QStringList IniFile::sectionNames() const {
    QStringList names;
    for (const Section& s : m_sections) names << s.name;
    return names;
}

QList<IniEntry> IniFile::entries(const QString& section) const {
    const Section* s = find(section);
    return s ? s->entries : QList<IniEntry>();
}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    if (const Section* s = find(section)) {
        for (const IniEntry& e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return e.value;
    }
    return fallback;
}

bool IniFile::contains(const QString& section, const QString& key) const {
    if (const Section* s = find(section)) {
        for (const IniEntry& e : s->entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    Section& s = findOrAppend(section);
    // Later duplicates of the key keep their old values, but value() does not see them.
    for (IniEntry& e : s.entries) {
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
            e.value = value;
            return;
        }
    }
    s.entries.append({key, value});
}

void IniFile::appendEntry(const QString& section, const QString& key, const QString& value) {
    findOrAppend(section).entries.append({key, value});
}

void IniFile::eraseSection(const QString& section) {
    m_sections.removeIf(
        [&](const Section& s) { return s.name.compare(section, Qt::CaseInsensitive) == 0; });
}

void IniFile::eraseKey(const QString& section, const QString& key) {
    // The section itself stays, even when its last entry goes.
    if (Section* s = find(section))
        s->entries.removeIf(
            [&](const IniEntry& e) { return e.key.compare(key, Qt::CaseInsensitive) == 0; });
}

IniFile::Section* IniFile::find(const QString& name) {
    for (Section& s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::find(const QString& name) const {
    return const_cast<IniFile*>(this)->find(name);
}

IniFile::Section& IniFile::findOrAppend(const QString& name) {
    if (Section* s = find(name))
        return *s;
    m_sections.append({name, {}});
    // The reference holds only until the next section is appended or erased.
    return m_sections.last();
}

}  // namespace orva
