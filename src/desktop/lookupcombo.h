#pragma once
// An employee or client field of the Select page: an upper-case edit field with a button
// that drops down the lookup's rows in a table. The table is drawn from a LookupModel, so it
// reads only the rows it shows however many the firm has. The combo only reports: it says
// when the list drops down and which ID was picked (or none) when it closes; what a pick
// writes into the field is the window's rule.

#include "ui/lookupmodel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QModelIndex;
class QTableView;
class QToolButton;

namespace orva::desktop {

class LookupPopup;

class LookupCombo : public QWidget {
    Q_OBJECT
public:
    // `name` is the control's name; the edit field carries it too, so a search for a
    // QLineEdit by that name finds the field.
    explicit LookupCombo(const QString& name = {}, QWidget* parent = nullptr);
    ~LookupCombo() override;

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* dropButton() const { return m_button; }

    // Not owned. Without a model the field stays editable and nothing drops down.
    void setModel(ui::LookupModel* model);
    ui::LookupModel* model() const { return m_model; }

    // The drop-down and its table; null until the list first drops down.
    QWidget* popup() const;
    QTableView* popupView() const { return m_view; }
    bool isPoppedUp() const;

public slots:
    // Also the button, Alt+Down and F4 in the field.
    void showPopup();
    // Closes the list without a choice.
    void hidePopup();

signals:
    // Before the list shows, so the field's text can be taken as it was.
    void droppedDown();
    // The list closed: `id` is the picked row's ID, empty when nothing was picked.
    void closedUp(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPopup();
    void placePopup();
    void pick(const QModelIndex& index);
    void typeAhead(const QString& text);
    void updateButton();
    void popupHidden();

    QLineEdit* m_edit;
    QToolButton* m_button;
    QPointer<ui::LookupModel> m_model;
    LookupPopup* m_popup = nullptr;
    QTableView* m_view = nullptr;
    QString m_choice;  // set by a pick, sent when the list has closed
    QString m_typed;   // letters typed into the open list, while typed quickly
    QElapsedTimer m_lastKey;
};

}  // namespace orva::desktop
