#pragma once
// The rows behind the employee and client lookups of the Select page, read from the firm
// database a page at a time as they are looked at. A firm may have hundreds of thousands of
// clients, so nothing is read up front: the row count is one index count, a page is one
// indexed query, and a typed prefix is found by counting the keys before it. A few pages
// are kept; the rest are read again when they come back into view.

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace orva::lw {
class TmdnConnection;
}

namespace orva::ui {

struct LookupColumn {
    QString field;
    int width = 0;  // in characters
};

class LookupSource {
public:
    enum class Kind { Employees, Clients };

    static constexpr int kDefaultPageSize = 100;
    static constexpr int kKeptPages = 8;

    // Employees: STAFF in EmpID order, returning EmpID. Clients: CLIENT in (ClientID,
    // Engagement) order, returning ClientID.
    // At most `keptPages` pages are held; a view taller than that many pages would read
    // its rows again on every paint.
    LookupSource(lw::TmdnConnection& connection, Kind kind, int pageSize = kDefaultPageSize,
                 int keptPages = kKeptPages);

    Kind kind() const { return m_kind; }
    const QList<LookupColumn>& columns() const;
    QString resultField() const;  // "EmpID" or "ClientID"

    // Raise DatabaseError when the database refuses a query.
    int rowCount();
    // The values of row `index` in column order; empty outside the rows.
    QVariantList row(int index);
    // The returned ID of row `index`; empty outside the rows.
    QString resultAt(int index);
    // The first row whose ID starts with `prefix` (compared by character codes, as the
    // order is); nullopt when no ID does.
    std::optional<int> findPrefix(const QString& prefix);
    // Whether some row has exactly this ID (for clients: any engagement).
    bool containsKey(const QString& id);

    // Forgets the count and the pages, after the data may have changed.
    void reset();
    int pagesHeld() const { return static_cast<int>(m_pages.size()); }

private:
    const QList<QVariantList>& page(int number);

    lw::TmdnConnection& m_connection;
    Kind m_kind;
    int m_pageSize;
    int m_keptPages;
    std::optional<int> m_count;
    QHash<int, QList<QVariantList>> m_pages;
    QList<int> m_recent;  // page numbers, most recently used last
};

}  // namespace orva::ui
