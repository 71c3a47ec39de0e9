/*
 * Splits a date format into a list of parts and uses it three ways: to build the input mask, to
 * write a date into the field and to read the field back. All three walk the same parts with the
 * same widths, so a change to the splitting must suit them together. DateEntry stores no date: the
 * text of the line edit is the state, parsed on request and rewritten by the spinner, the calendar
 * or setDate. SpinButtons only reports steps, one on the press and more from a timer while the
 * button is held.
 */
#include "desktop/dateentry.h"

#include "platform/clock.h"

#include <algorithm>

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva::desktop {

namespace {

// One position group of a date format: a date part or a literal character.
struct FormatPart {
    enum class Kind { Literal, Day, DayName, Month, MonthName, Year };
    Kind kind = Kind::Literal;
    int width = 1;             // mask positions
    bool longName = false;     // names: the long form
    QChar literal;             // Kind::Literal
    bool asciiLetters = true;  // names: every letter is ASCII, so the mask may insist on one
};

// Drops dots and other non-letters, so "janv." becomes "janv". Mask width, shown text and name
// lookup all use names in this form, which keeps them comparable.
QString lettersOf(const QString& name) {
    QString letters;
    for (const QChar c : name)
        if (c.isLetter())
            letters += c;
    return letters;
}

// The list starts with January or Monday, so index + 1 is the month number or QDate's day of the
// week.
QStringList namesOf(FormatPart::Kind kind, bool longName, const QLocale& locale) {
    const auto form = longName ? QLocale::LongFormat : QLocale::ShortFormat;
    QStringList names;
    if (kind == FormatPart::Kind::MonthName) {
        for (int m = 1; m <= 12; ++m) names << lettersOf(locale.monthName(m, form));
    } else {
        for (int d = 1; d <= 7; ++d) names << lettersOf(locale.dayName(d, form));
    }
    return names;
}

// The width is that of the longest name in the chosen form, 9 for English long months because of
// "September". A single letter beyond ASCII in one of the names, such as the û in "août", clears
// asciiLetters for the whole part.
FormatPart namePart(FormatPart::Kind kind, bool longName, const QLocale& locale) {
    FormatPart part{kind, 0, longName, {}, true};
    for (const QString& name : namesOf(kind, longName, locale)) {
        part.width = std::max(part.width, int(name.size()));
        for (const QChar c : name) part.asciiLetters = part.asciiLetters && c.unicode() < 128;
    }
    part.width = std::max(part.width, 1);
    return part;
}

// Splits a date format as QLocale writes them: runs of d, M and y are date parts, text in
// single quotes and every other character are literal, '' is an apostrophe.
QList<FormatPart> partsOf(const QString& format, const QLocale& locale) {
    QList<FormatPart> parts;
    const auto literal = [&parts](QChar c) {
        parts.append({FormatPart::Kind::Literal, 1, false, c, true});
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            if (i + 1 < format.size() && format[i + 1] == u'\'') {
                literal(c);
                i += 2;
                continue;
            }
            // Copies quoted text up to the closing quote, so 'de' gives the literals d and e and
            // no day part. Without a closing quote the text runs to the end of the format.
            for (++i; i < format.size(); ++i) {
                if (format[i] == u'\'') {
                    if (i + 1 < format.size() && format[i + 1] == u'\'') {
                        literal(u'\'');
                        ++i;
                        continue;
                    }
                    break;
                }
                literal(format[i]);
            }
            ++i;  // the closing quote
            continue;
        }
        if (c != u'd' && c != u'M' && c != u'y') {
            literal(c);
            ++i;
            continue;
        }
        // The length of the run picks the part: d or dd is a two-digit day, ddd a short day name,
        // dddd the long one, and M works alike. A year has four digits from yyyy on and two for a
        // shorter run.
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        i += run;
        if (c == u'y')
            parts.append({FormatPart::Kind::Year, run >= 4 ? 4 : 2, false, {}, true});
        else if (run <= 2)
            parts.append(
                {c == u'd' ? FormatPart::Kind::Day : FormatPart::Kind::Month, 2, false, {}, true});
        else
            parts.append(
                namePart(c == u'd' ? FormatPart::Kind::DayName : FormatPart::Kind::MonthName,
                         run >= 4, locale));
    }
    return parts;
}

bool isDigitPart(const FormatPart& part) {
    return part.kind == FormatPart::Kind::Day || part.kind == FormatPart::Kind::Month ||
           part.kind == FormatPart::Kind::Year;
}

// 1-based position of `letters` among the names, 0 when none matches.
int indexOfName(const QString& letters, const QStringList& names) {
    // Only whole names match: "Sep" is not found among the long names, which is why the parser
    // tries both forms.
    for (int i = 0; i < names.size(); ++i)
        if (letters.compare(names[i], Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// Finds the year with these last two digits in the hundred years that start 50 before the
// reference. For 2024 they start at 1974: 74 gives 1974, while 73 first gives 1973, which is too
// early, and becomes 2073.
int yearOfTwoDigits(int twoDigits, int referenceYear) {
    const int base = referenceYear - 50;
    int year = base / 100 * 100 + twoDigits;
    if (year < base)
        year += 100;
    return year;
}

QIcon calendarIcon(const QColor& ink) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(ink);
    painter.drawRect(1, 2, 13, 12);
    painter.fillRect(1, 2, 14, 3, ink);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) painter.fillRect(4 + col * 3, 7 + row * 2, 2, 1, ink);
    return QIcon(pixmap);
}

}  // namespace

QString shortDateFormat(const QLocale& locale) {
    if (locale.language() == QLocale::C)
        return QStringLiteral("MM/dd/yyyy");
    return locale.dateFormat(QLocale::ShortFormat);
}

// "M/d/yyyy" becomes "99/99/9999;_", where the part after the semicolon names the character shown
// in empty positions.
QString dateInputMask(const QString& format, const QLocale& locale) {
    // These characters have a meaning of their own in a QLineEdit mask. A literal among them gets
    // a backslash, otherwise the d of a quoted 'de' would be taken as a mask code.
    static const QString kMaskCharacters = QStringLiteral("AaNnXx90Dd#HhBb<>!\\;[]{}");
    QString mask;
    for (const FormatPart& part : partsOf(format, locale)) {
        if (part.kind == FormatPart::Kind::Literal) {
            if (kMaskCharacters.contains(part.literal))
                mask += u'\\';
            mask += part.literal;
        } else {
            const QChar position = isDigitPart(part) ? u'9' : part.asciiLetters ? u'A' : u'X';
            mask += QString(part.width, position);
        }
    }
    return mask + u';' + kMaskBlank;
}

QString maskedDateText(const QDate& date, const QString& format, const QLocale& locale) {
    if (!date.isValid())
        return {};
    QString text;
    const auto number = [](int value, int width) {
        return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
    };
    for (const FormatPart& part : partsOf(format, locale)) {
        switch (part.kind) {
            case FormatPart::Kind::Literal:
                text += part.literal;
                break;
            case FormatPart::Kind::Day:
                text += number(date.day(), 2);
                break;
            case FormatPart::Kind::Month:
                text += number(date.month(), 2);
                break;
            case FormatPart::Kind::Year:
                // A two-digit year keeps only its last digits: 2005 gives 5, padded to "05".
                // parseMaskedDate works out the century again.
                text += number(part.width == 2 ? date.year() % 100 : date.year(), part.width);
                break;
            case FormatPart::Kind::MonthName:
                text += namesOf(part.kind, part.longName, locale).at(date.month() - 1);
                break;
            case FormatPart::Kind::DayName:
                text += namesOf(part.kind, part.longName, locale).at(date.dayOfWeek() - 1);
                break;
        }
    }
    return text;
}

// Walks the text in step with the format, each part taking its mask width, so "09/28/2024" is cut
// into 2, 1, 2, 1 and 4 characters. Blank requires all date parts to be empty; "09/__/2024" is
// only partly filled and therefore NotADate.
MaskedDate parseMaskedDate(const QString& shown, const QString& format, const QLocale& locale,
                           int referenceYear) {
    const MaskedDate notADate{MaskedDate::State::NotADate, {}};
    int day = 0, month = 0, year = 0;
    bool anyFilled = false, anyEmpty = false;
    qsizetype pos = 0;
    for (const FormatPart& part : partsOf(format, locale)) {
        if (part.kind == FormatPart::Kind::Literal) {
            if (pos >= shown.size() || shown[pos] != part.literal)
                return notADate;
            ++pos;
            continue;
        }
        QString value = shown.mid(pos, part.width);
        pos += part.width;
        // Blanks are removed before the value is read, so "9_" counts as 9 and a short month name
        // may leave positions empty.
        value.remove(kMaskBlank);
        value = isDigitPart(part) ? value.trimmed() : lettersOf(value);
        if (value.isEmpty()) {
            anyEmpty = true;
            continue;
        }
        anyFilled = true;
        bool number = true;
        switch (part.kind) {
            case FormatPart::Kind::Day:
                day = value.toInt(&number);
                break;
            case FormatPart::Kind::Month:
                month = value.toInt(&number);
                break;
            case FormatPart::Kind::Year:
                year = value.toInt(&number);
                // Judged by the digits typed, not by the width of the part: "24" in a four-digit
                // year gets a century too.
                if (value.size() <= 2)
                    year = yearOfTwoDigits(year, referenceYear);
                break;
            case FormatPart::Kind::MonthName:
                // Either form of the name will do, whichever the format shows.
                month = indexOfName(value, namesOf(part.kind, part.longName, locale));
                if (month == 0)
                    month = indexOfName(value, namesOf(part.kind, !part.longName, locale));
                if (month == 0)
                    return notADate;
                break;
            case FormatPart::Kind::DayName:
                if (indexOfName(value, namesOf(part.kind, part.longName, locale)) == 0 &&
                    indexOfName(value, namesOf(part.kind, !part.longName, locale)) == 0)
                    return notADate;
                break;
            case FormatPart::Kind::Literal:
                break;
        }
        if (!number)
            return notADate;
    }
    if (pos != shown.size())
        return notADate;
    if (!anyFilled)
        return {MaskedDate::State::Blank, {}};
    // A format without a day, month or year part leaves that number at 0, which QDate rejects just
    // as it does 30 February.
    const QDate date(year, month, day);
    if (anyEmpty || !date.isValid())
        return notADate;
    return {MaskedDate::State::Date, date};
}

// --- SpinButtons ---------------------------------------------------------------------------

SpinButtons::SpinButtons(QWidget* parent) : QWidget(parent) {
    const auto button = [this](const char* name, Qt::ArrowType arrow) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setArrowType(arrow);
        // The focus stays in the field the spinner moves.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        return b;
    };
    m_up = button("btnUp", Qt::UpArrow);
    m_down = button("btnDown", Qt::DownArrow);
    m_timer = new QTimer(this);
    // Single shot, because repeat sets a new wait after each step.
    m_timer->setSingleShot(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);

    connect(m_up, &QToolButton::pressed, this, [this] { press(+1); });
    connect(m_down, &QToolButton::pressed, this, [this] { press(-1); });
    connect(m_up, &QToolButton::released, this, &SpinButtons::release);
    connect(m_down, &QToolButton::released, this, &SpinButtons::release);
    connect(m_timer, &QTimer::timeout, this, &SpinButtons::repeat);
}

// Takes the first step at once, before any waiting. The count restarts at 0, so each press begins
// at the slow pace.
void SpinButtons::press(int direction) {
    m_direction = direction;
    m_steps = 0;
    repeat();
}

void SpinButtons::release() {
    m_timer->stop();
    m_direction = 0;
}

void SpinButtons::repeat() {
    // Ends the run if the spinner was hidden while held. It also catches a release that came while
    // stepped was being handled, since the timer is started after the signal.
    if (m_direction == 0 || !isVisible()) {
        release();
        return;
    }
    ++m_steps;
    Q_EMIT stepped(m_direction);
    // With the default 500 ms and acceleration 5 the wait is 450 ms after the first step, 400
    // after the second, and reaches the 50 ms floor at the ninth.
    m_timer->start(spinRepeatWaitMs(m_delayTime, m_acceleration, m_steps));
}

// --- DateEntry -----------------------------------------------------------------------------

DateEntry::DateEntry(const Clock& clock, QWidget* parent) : QWidget(parent), m_clock(clock) {
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);

    m_btnCalendar = new QToolButton(this);
    m_btnCalendar->setObjectName(QStringLiteral("btnCalendar"));
    m_btnCalendar->setIcon(calendarIcon(palette().color(QPalette::ButtonText)));
    m_btnCalendar->setFocusPolicy(Qt::NoFocus);
    m_btnCalendar->setToolTip(QStringLiteral("Choose a date"));

    m_spinner = new SpinButtons(this);
    m_spinner->setObjectName(QStringLiteral("spinner"));

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->hide();

    // The buttons are as high as the field, the spinner's two halves together too.
    const int height = m_edit->sizeHint().height();
    m_btnCalendar->setFixedSize(height, height);
    m_spinner->setFixedSize(height * 2 / 3, height);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_edit);
    layout->addWidget(m_btnCalendar);
    layout->addWidget(m_spinner);

    connect(m_btnCalendar, &QToolButton::clicked, this, &DateEntry::openCalendar);
    connect(m_spinner, &SpinButtons::stepped, this, &DateEntry::stepDays);
    // A mouse click sends clicked, Enter or a double click sends activated. One choice may arrive
    // twice, so chooseFromCalendar must bear being repeated with the same date.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateEntry::chooseFromCalendar);
    connect(m_calendar, &QCalendarWidget::activated, this, &DateEntry::chooseFromCalendar);

    // Comes after the line edit is made, because it reads and resizes it. m_format is still empty
    // here, which parses as blank, so the field starts without a date.
    setDateFormat(shortDateFormat(locale()));
}

void DateEntry::setDateFormat(const QString& format) {
    // Has to be read before m_format and the mask change, because the text can only be parsed with
    // the format it was written in. Text that is not a date gives a null date and leaves the field
    // blank.
    const QDate kept = date();
    m_format = format;
    m_edit->setInputMask(dateInputMask(format, locale()));
    // Room for every position, names at their widest letters.
    QString widest;
    // Measures a sample with M for each letter and 0 for each digit, so "09/28/2000" is measured
    // as "00/00/0000".
    for (const QChar c : maskedDateText(QDate(2000, 9, 28), format, locale()))
        widest += c.isLetter() ? u'M' : c.isDigit() ? u'0' : c;
    QStyleOptionFrame option;
    option.initFrom(m_edit);
    const int textWidth = m_edit->fontMetrics().horizontalAdvance(widest);
    m_edit->setFixedWidth(
        textWidth +
        2 * m_edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_edit) + 8);
    setDate(kept);
}

MaskedDate DateEntry::contents() const {
    // displayText keeps blanks and literals in place; text() leaves the blanks out and would shift
    // the positions the parser counts on.
    return parseMaskedDate(m_edit->displayText(), m_format, locale(), m_clock.now().date().year());
}

QDate DateEntry::date() const {
    return contents().date;
}

void DateEntry::setDate(const QDate& date) {
    m_edit->setText(maskedDateText(date, m_format, locale()));
}

void DateEntry::stepDays(int days) {
    const MaskedDate shown = contents();
    if (shown.state == MaskedDate::State::Date)
        setDate(shown.date.addDays(days));
}

void DateEntry::openCalendar() {
    const QDate shown = date();
    m_calendar->setSelectedDate(shown.isValid() ? shown : m_clock.now().date());
    // Sized before it is placed, because its height decides whether it fits below the field.
    m_calendar->adjustSize();
    QPoint at = m_edit->mapToGlobal(QPoint(0, m_edit->height()));
    // Above the field when there is no room below it.
    if (const QScreen* screen = m_edit->screen()) {
        const QRect room = screen->availableGeometry();
        // A calendar 250 high placed at 900 would reach 1150; if the screen ends at 1079, it goes
        // above the field instead.
        if (at.y() + m_calendar->height() > room.bottom())
            at.setY(m_edit->mapToGlobal(QPoint(0, 0)).y() - m_calendar->height());
        at.setX(std::clamp(at.x(), room.left(), room.right() - m_calendar->width()));
    }
    m_calendar->move(at);
    m_calendar->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DateEntry::chooseFromCalendar(const QDate& date) {
    setDate(date);
    m_calendar->hide();
    m_edit->setFocus(Qt::PopupFocusReason);
}

bool DateEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            // Waits until the focus change is over, so that hasFocus tells where it ended up. If
            // the focus came back or the widget was hidden meanwhile, nothing is emitted. With
            // this as context the call is dropped if the widget is deleted first.
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && !m_edit->hasFocus())
                    Q_EMIT left();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orva::desktop
