/*
 * Combines an edit field and an arrow button with a drop-down table fed by a lookup model.
 * showPopup() emits droppedDown, so that the receiver can still change the model, then builds the
 * table once, places it and selects the row matching the text. A pick is stored in m_choice, and
 * hiding the popup delivers it: every way of closing runs through popupHidden(), which emits
 * closedUp with the picked value or an empty string. The combo does not write the pick into the
 * field; that is left to the receiver.
 */
#include "desktop/lookupcombo.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace orva::desktop {

namespace {
constexpr int kVisibleRows = 15;
}

// The drop-down window. It closes itself on a click outside, Qt::Popup does that; the
// combo hears of every way it closes here.
class LookupPopup : public QFrame {
public:
    explicit LookupPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
    }
    std::function<void()> onHidden;

protected:
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        if (onHidden)
            onHidden();
    }
};

LookupCombo::LookupCombo(const QString& name, QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this)) {
    setObjectName(name);
    m_edit->setObjectName(name);
    m_button->setObjectName(name + QStringLiteral("DropDown"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setFixedWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 4);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    setSizePolicy(m_edit->sizePolicy());

    // setText() puts the cursor at the end, so its position is saved and restored: a b typed
    // between A and C gives ABC with the cursor still after the B. It does not emit textEdited, so
    // this handler is not entered again.
    connect(m_edit, &QLineEdit::textEdited, m_edit, [this](const QString& text) {
        if (text != text.toUpper()) {
            const int cursor = m_edit->cursorPosition();
            m_edit->setText(text.toUpper());
            m_edit->setCursorPosition(cursor);
        }
    });
    connect(m_button, &QToolButton::clicked, this, &LookupCombo::showPopup);
    m_edit->installEventFilter(this);
    updateButton();
}

LookupCombo::~LookupCombo() {
    // The popup is a child and goes with the combo; its closing then is no pick.
    if (m_popup)
        m_popup->onHidden = nullptr;
}

void LookupCombo::setModel(ui::LookupModel* model) {
    if (m_model == model)
        return;
    // Closing comes first, so the receiver of closedUp still finds the former model in place.
    hidePopup();
    // Drops the old model's link to this combo; its later destruction must not close a popup that
    // shows the new one.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model)
        connect(model, &QObject::destroyed, this, [this] {
            hidePopup();
            updateButton();
        });
    if (m_view)
        m_view->setModel(model);
    updateButton();
}

QWidget* LookupCombo::popup() const {
    return m_popup;
}

bool LookupCombo::isPoppedUp() const {
    return m_popup && m_popup->isVisible();
}

void LookupCombo::showPopup() {
    if (!m_model || isPoppedUp() || !m_edit->isEnabled())
        return;
    emit droppedDown();
    if (!m_model)  // the receiver may have taken it away
        return;
    buildPopup();
    // Leftovers from an earlier opening would otherwise be reported as a pick or be joined to the
    // first key typed.
    m_choice.clear();
    m_typed.clear();

    // In a list field the entry being typed is the last one.
    const QString text = m_edit->text();
    // For "AB, CD" the last comma is at 2, so the text from 3 on is trimmed to "CD". Without a
    // comma lastIndexOf() gives -1, and the whole text is used.
    const QString entry = text.mid(text.lastIndexOf(u',') + 1).trimmed();
    QModelIndex at = m_model->findPrefix(entry);
    // With no matching row the list starts at the top, so Enter picks the first row then.
    if (!at.isValid() && m_model->rowCount() > 0)
        at = m_model->index(0, 0);

    placePopup();
    m_popup->show();
    m_view->setFocus();
    if (at.isValid()) {
        m_view->setCurrentIndex(at);
        m_view->scrollTo(at, QAbstractItemView::PositionAtTop);
    }
}

void LookupCombo::hidePopup() {
    if (isPoppedUp())
        m_popup->hide();
}

// The popup and its table are made on the first opening and reused; later model changes reach the
// table through setModel().
void LookupCombo::buildPopup() {
    if (m_popup)
        return;
    m_popup = new LookupPopup(this);
    m_popup->onHidden = [this] { popupHidden(); };
    m_view = new QTableView(m_popup);
    m_view->setObjectName(objectName() + QStringLiteral("Lookup"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setTabKeyNavigation(false);
    m_view->setWordWrap(false);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every row the same height, set once: nothing is measured row by row.
    QHeaderView* rows = m_view->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->horizontalHeader()->setStretchLastSection(false);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->setModel(m_model);
    // Routes the table's key presses through eventFilter(), which handles closing, picking and
    // type-ahead.
    m_view->installEventFilter(this);
    connect(m_view, &QAbstractItemView::doubleClicked, this, &LookupCombo::pick);

    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

namespace {
// Lookup columns up to this many characters hold codes rather than names.
constexpr int kIdColumnChars = 10;
}  // namespace

void LookupCombo::placePopup() {
    // Column widths come from the lookup's widths in characters, never from the contents.
    // IDs are upper-case letters and digits, wider than the average character of a name;
    // a column is never narrower than its caption.
    const QFontMetrics metrics = m_view->fontMetrics();
    const int charWidth = metrics.averageCharWidth();
    const int idCharWidth = metrics.horizontalAdvance(u'N');
    const int padding = 2 * m_view->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
    QHeaderView* header = m_view->horizontalHeader();
    int width = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const int chars = m_model->columnWidth(c);
        const int caption =
            header->fontMetrics().horizontalAdvance(
                m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) +
            padding;
        // With an N of 9 pixels, an average of 6 and a padding of 16, a column of 8 characters
        // gets 8 * 9 + 16 = 88 pixels and one of 30 gets 30 * 6 + 16 = 196, unless the caption
        // needs more.
        header->resizeSection(
            c, std::max(caption,
                        chars * (chars <= kIdColumnChars ? idCharWidth : charWidth) + padding));
        // The size is read back from the header, since its own limits may have changed the width
        // asked for.
        width += header->sectionSize(c);
    }
    const int frames = 2 * (m_view->frameWidth() + m_popup->frameWidth());
    width += m_view->verticalScrollBar()->sizeHint().width() + frames;
    // An empty model still gets the height of one row; beyond 15 rows the list scrolls.
    const int rows = std::clamp(m_model->rowCount(), 1, kVisibleRows);
    const int height = header->sizeHint().height() +
                       rows * m_view->verticalHeader()->defaultSectionSize() + frames;

    QPoint at = mapToGlobal(QPoint(0, this->height()));
    const QRect screen = this->screen()->availableGeometry();
    // The list opens upwards only if it does not fit below and does fit above; if neither side has
    // room it stays below.
    if (at.y() + height > screen.bottom() && mapToGlobal(QPoint(0, 0)).y() - height >= screen.top())
        at.setY(mapToGlobal(QPoint(0, 0)).y() - height);
    // The inner max keeps the upper bound from dropping under the lower one, which std::clamp does
    // not allow. On a screen from 0 to 1919, a list 2000 wide gives max(0, -81) = 0 and starts at
    // the left edge.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - width)));
    m_popup->setGeometry(QRect(at, QSize(std::max(width, this->width()), height)));
}

void LookupCombo::pick(const QModelIndex& index) {
    if (!index.isValid() || !m_model)
        return;
    // The value must be stored before hiding, because hide() runs popupHidden() at once and that
    // reads m_choice.
    m_choice = m_model->resultAt(index.row());
    m_popup->hide();
}

void LookupCombo::popupHidden() {
    // The choice is copied and cleared before the signal, so a receiver that opens the list again
    // starts without an old pick.
    const QString choice = m_choice;
    m_choice.clear();
    m_edit->setFocus();
    emit closedUp(choice);
}

// Collects keys into a prefix and moves to the row found for it. After a pause longer than the
// system's keyboard input interval the prefix starts anew. If A is followed by B and nothing
// starts with AB, the search is repeated with B alone; if that fails too, the current row stays
// and B is kept as the prefix.
void LookupCombo::typeAhead(const QString& text) {
    // Ids are typed as the fields show them: in upper case.
    const QString key = text.toUpper();
    if (!m_lastKey.isValid() || m_lastKey.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_lastKey.start();
    QString typed = m_typed + key;
    QModelIndex at = m_model->findPrefix(typed);
    if (!at.isValid() && !m_typed.isEmpty()) {
        typed = key;
        at = m_model->findPrefix(typed);
    }
    m_typed = typed;
    if (at.isValid()) {
        m_view->setCurrentIndex(at);
        m_view->scrollTo(at);
    }
}

bool LookupCombo::eventFilter(QObject* watched, QEvent* event) {
    // The field can be enabled or disabled directly, without the combo being called; watching the
    // event keeps the button in step.
    if (watched == m_edit && event->type() == QEvent::EnabledChange)
        updateButton();
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool alt = key->modifiers() & Qt::AltModifier;
    const bool toggle = key->key() == Qt::Key_F4 ||
                        (alt && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up));
    if (watched == m_edit) {
        // Returning false lets the field handle ordinary typing itself.
        if (!toggle)
            return false;
        showPopup();
        return true;
    }
    if (watched != m_view)
        return QWidget::eventFilter(watched, event);
    if (toggle || key->key() == Qt::Key_Escape) {
        hidePopup();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (m_view->currentIndex().isValid())
            pick(m_view->currentIndex());
        else
            hidePopup();
        return true;
    }
    const QString text = key->text();
    // Shift is left out of the test, since it belongs to ordinary typing. Using the key up here
    // also keeps the table's own keyboard search from acting on it; arrows and paging keys fall
    // through to the table.
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        typeAhead(text);
        return true;
    }
    return false;
}

// Uses the same two conditions that showPopup() tests, so the arrow is enabled just when there is
// a model and an editable field.
void LookupCombo::updateButton() {
    m_button->setEnabled(m_model && m_edit->isEnabled());
}

}  // namespace orva::desktop
