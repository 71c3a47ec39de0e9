#pragma once
// A lookup's rows as an item model, for the drop-down list of an employee or client field.
// Cells are read from the LookupSource as a view paints them; the source pages and keeps a
// few pages, so a view over 200,000 clients reads only what it shows. A database failure
// leaves the model empty rather than throwing into the view: the text is kept for the
// window to report.

#include <QAbstractTableModel>
#include <QString>

#include <optional>

namespace orva::ui {

class LookupSource;

class LookupModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The ID that a pick of the row returns (EmpID or ClientID), as a QString.
    static constexpr int ResultRole = Qt::UserRole + 1;

    explicit LookupModel(LookupSource& source, QObject* parent = nullptr);

    LookupSource& source() const { return m_source; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The ID of `row`; empty outside the rows or after a failure.
    QString resultAt(int row) const;
    // Column 0 of the first row whose ID starts with `prefix`; invalid when none does.
    QModelIndex findPrefix(const QString& prefix) const;
    // The width of `column` in characters.
    int columnWidth(int column) const;

    // The last database failure's text; empty while none has happened since the last reload.
    QString errorText() const { return m_error; }
    // Reads the rows again (the count first), after the data may have changed.
    void reload();

signals:
    // A read failed. Sent from the event loop, never from inside a view's paint, after the
    // rows are gone; they stay gone until reload().
    void failed(const QString& text);

private:
    // Keeps the first failure's text, logs it and has the rows dropped from the event loop:
    // a view that is painting must not see the count change under it.
    void fail(const char* what, const QString& text) const;
    void dropRows();

    LookupSource& m_source;
    // A view asks through const calls; the count and a failure found there are kept.
    mutable std::optional<int> m_rows;
    mutable QString m_error;
    mutable bool m_broken = false;
};

}  // namespace orva::ui
