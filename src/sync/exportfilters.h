#pragma once
// The pieces the export selection assembles its WHERE clauses from. The criteria are typed
// by administrators into the selection page, so none of their text ever reaches the
// statement: each value travels as a bound parameter next to the fixed condition text.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace orva::sync {

// A list entry or range end as the database should compare it; nullopt stands for SQL NULL,
// which matches nothing. Entries are often typed the way they would appear in SQL ('B01',
// O''Brien, NULL), and those spellings must mean the bare value.
std::optional<QString> normaliseSelectionValue(const QString& value);

// One condition (possibly empty) and the values of its "?" placeholders, in order.
struct SqlCondition {
    QString text;
    QVariantList params;
    bool isEmpty() const { return text.isEmpty(); }
};

// Conditions joined with AND; empty ones add nothing.
class ConditionList {
public:
    void add(const QString& text, const QVariantList& params = {});
    void add(const SqlCondition& condition);
    // " WHERE a AND b", or empty when there is no condition.
    QString whereClause() const;
    SqlCondition conjunction() const;
    const QVariantList& params() const { return m_params; }

private:
    QStringList m_parts;
    QVariantList m_params;
};

// True when any of `columns` equals any entry of the comma-separated `list`; empty (no
// filtering) when the list holds no entry.
SqlCondition listCondition(const QStringList& columns, const QString& list);
// True when any of `columns` lies between the given ends (either may be missing); empty
// when both ends are blank.
SqlCondition rangeCondition(const QStringList& columns, const QString& lo, const QString& hi);

// One of the three stored project criteria (employee, client, project).
struct SelectionFilter {
    bool active = false;
    bool useList = false;
    QString list;
    QString lo;
    QString hi;

    // The condition over `columns`; empty when the filter is off or selects everything.
    SqlCondition condition(const QStringList& columns) const;
};

}  // namespace orva::sync
