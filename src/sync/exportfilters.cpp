/*
 * Turns typed selection criteria into SQL condition text with "?" placeholders and a matching list
 * of values. normaliseSelectionValue() cleans each entry, listCondition() and rangeCondition()
 * spread the entries over one or more columns, and ConditionList joins the results with AND. Text
 * and values must grow in the same order throughout, because placeholders are matched by position.
 */
#include "sync/exportfilters.h"

#include <QRegularExpression>
#include <algorithm>

namespace orva::sync {

namespace {

bool readsNull(const QString& text) {
    return text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0;
}

// A NULL entry still takes a placeholder, so a list holding only NULL matches nothing instead of
// counting as no filter.
QVariant boundValue(const QString& text) {
    const std::optional<QString> value = normaliseSelectionValue(text);
    return value ? QVariant(*value) : QVariant();
}

}  // namespace

std::optional<QString> normaliseSelectionValue(const QString& value) {
    QString v = value.trimmed();
    // Plain text leaves here unchanged, and so does blank text, as an empty value and not as NULL.
    // Callers drop blank entries beforehand.
    if (!v.contains(u'\'') && !v.contains(QLatin1String("NULL"), Qt::CaseInsensitive))
        return v;
    const bool onlyApostrophes =
        std::all_of(v.cbegin(), v.cend(), [](QChar c) { return c == u'\''; });
    if (onlyApostrophes || readsNull(v) ||
        v.compare(QLatin1String("'NULL'"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // Traced: 'O''Brien' becomes 'O'Brien' here, and removing the outer pair below leaves O'Brien.
    static const QRegularExpression apostropheRun(QStringLiteral("'{2,}"));
    v.replace(apostropheRun, QStringLiteral("'"));
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith(u'\'') && v.endsWith(u'\'')) {
        v.chop(1);
        v.remove(0, 1);
        v = v.trimmed();
    }
    if (v.isEmpty() || readsNull(v))
        return std::nullopt;
    return v;
}

void ConditionList::add(const QString& text, const QVariantList& params) {
    // Values given with an empty text are dropped too, which keeps values and placeholders in
    // step.
    if (text.isEmpty())
        return;
    m_parts << text;
    m_params << params;
}

void ConditionList::add(const SqlCondition& condition) {
    add(condition.text, condition.params);
}

QString ConditionList::whereClause() const {
    return m_parts.isEmpty() ? QString()
                             : QStringLiteral(" WHERE ") + m_parts.join(QStringLiteral(" AND "));
}

SqlCondition ConditionList::conjunction() const {
    // The brackets let the result stand inside another condition, even next to an OR.
    if (m_parts.isEmpty())
        return {};
    return {u'(' + m_parts.join(QStringLiteral(" AND ")) + u')', m_params};
}

SqlCondition listCondition(const QStringList& columns, const QString& list) {
    QVariantList values;
    for (const QString& entry : list.split(u','))
        if (!entry.trimmed().isEmpty())
            values << boundValue(entry);
    if (values.isEmpty() || columns.isEmpty())
        return {};
    QStringList placeholders;
    placeholders.fill(QStringLiteral("?"), values.size());
    const QString inList = QStringLiteral(" IN (") + placeholders.join(QStringLiteral(", ")) + u')';
    QStringList perColumn;
    SqlCondition condition;
    // The values repeat for each column: two columns and the list "B01,,C02" give "(a IN (?, ?) OR
    // b IN (?, ?))" with B01, C02, B01, C02.
    for (const QString& column : columns) {
        perColumn << column + inList;
        condition.params << values;
    }
    condition.text = u'(' + perColumn.join(QStringLiteral(" OR ")) + u')';
    return condition;
}

SqlCondition rangeCondition(const QStringList& columns, const QString& lo, const QString& hi) {
    // A blank end is no bound at all; an end that normalises to NULL is a bound that
    // nothing meets, as the administrator asked for a value no key has.
    const bool hasLo = !lo.trimmed().isEmpty();
    const bool hasHi = !hi.trimmed().isEmpty();
    if ((!hasLo && !hasHi) || columns.isEmpty())
        return {};
    SqlCondition condition;
    QStringList perColumn;
    // With only a lower end each column gives "(a >= ?)". Both ends are inclusive.
    for (const QString& column : columns) {
        QStringList bounds;
        if (hasLo) {
            bounds << column + QStringLiteral(" >= ?");
            condition.params << boundValue(lo);
        }
        if (hasHi) {
            bounds << column + QStringLiteral(" <= ?");
            condition.params << boundValue(hi);
        }
        perColumn << u'(' + bounds.join(QStringLiteral(" AND ")) + u')';
    }
    condition.text = u'(' + perColumn.join(QStringLiteral(" OR ")) + u')';
    return condition;
}

SqlCondition SelectionFilter::condition(const QStringList& columns) const {
    if (!active)
        return {};
    return useList ? listCondition(columns, list) : rangeCondition(columns, lo, hi);
}

}  // namespace orva::sync
