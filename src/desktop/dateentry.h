#pragma once
// A date typed into a masked field shaped by the locale's short date format, with a calendar
// popup behind it and an up/down spinner that moves the date a day at a time. A blank field
// means no date. The field only reports that it was left; what to say about text that is
// not a date is the window's business.

#include <QDate>
#include <QLocale>
#include <QString>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QTimer;
class QToolButton;

namespace orva {
class Clock;
}

namespace orva::desktop {

// The short date format of `locale`. The program makes the C locale its default so that every
// date it writes reads "mm/dd/yyyy"; for that locale it is this format, not Qt's own
// "d MMM yyyy".
QString shortDateFormat(const QLocale& locale);

// What an empty position of the field shows.
constexpr QChar kMaskBlank = u'_';

// The input mask for a date format ("M/d/yyyy", "dd.MM.yy", "d-MMM-yy"): day, month and
// year positions take digits (two for a day or month, so any day fits), month names take
// as many letters as the locale's longest name, everything else stays as it is.
QString dateInputMask(const QString& format, const QLocale& locale);

// The text a field with that mask shows for `date`: numbers with leading zeros, month
// names without their dots. A null date gives the blank field.
QString maskedDateText(const QDate& date, const QString& format, const QLocale& locale);

// What such a field shows (its display text: every position, kMaskBlank where nothing was
// typed) stands for. One or two digits in a year take the century that puts the year at most
// 50 years before `referenceYear` and at most 49 after it.
struct MaskedDate {
    enum class State { Blank, Date, NotADate };
    State state = State::Blank;
    QDate date;  // valid only for State::Date
};
MaskedDate parseMaskedDate(const QString& shown, const QString& format, const QLocale& locale,
                           int referenceYear);

// The wait in milliseconds before the next step of a held spinner button: shorter with every
// step taken, never below kMinSpinWaitMs.
constexpr int kMinSpinWaitMs = 50;
constexpr int spinRepeatWaitMs(int delayMs, int acceleration, int stepsSoFar) {
    const int wait = delayMs - 10 * acceleration * stepsSoFar;
    return wait < kMinSpinWaitMs ? kMinSpinWaitMs : wait;
}

// An up and a down button; a click steps once, holding a button steps again and again,
// faster the longer it is held.
class SpinButtons : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int delayTime READ delayTime WRITE setDelayTime)
    Q_PROPERTY(int acceleration READ acceleration WRITE setAcceleration)
public:
    explicit SpinButtons(QWidget* parent = nullptr);

    int delayTime() const { return m_delayTime; }
    void setDelayTime(int ms) { m_delayTime = ms; }
    int acceleration() const { return m_acceleration; }
    void setAcceleration(int acceleration) { m_acceleration = acceleration; }

    QToolButton* btnUp() const { return m_up; }
    QToolButton* btnDown() const { return m_down; }

Q_SIGNALS:
    void stepped(int direction);  // +1 up, -1 down

private:
    void press(int direction);
    void release();
    void repeat();

    int m_delayTime = 500;
    int m_acceleration = 5;
    int m_direction = 0;
    int m_steps = 0;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QTimer* m_timer = nullptr;
};

class DateEntry : public QWidget {
    Q_OBJECT
public:
    // `clock` gives the calendar's first page for a blank field and the century of a
    // two-digit year.
    explicit DateEntry(const Clock& clock, QWidget* parent = nullptr);

    // Starts with the short format of the widget's locale (shortDateFormat).
    QString dateFormat() const { return m_format; }
    void setDateFormat(const QString& format);

    // Null when the field is blank or does not hold a date.
    QDate date() const;
    void setDate(const QDate& date);
    MaskedDate contents() const;

    // Moves a date in the field by `days`; a blank field or one without a date stays.
    void stepDays(int days);
    // Opens the calendar under the field; a chosen day fills the field.
    void openCalendar();

    QLineEdit* edit() const { return m_edit; }
    QToolButton* btnCalendar() const { return m_btnCalendar; }
    SpinButtons* spinner() const { return m_spinner; }
    QCalendarWidget* calendar() const { return m_calendar; }

Q_SIGNALS:
    // The focus went on to another control of the same window (not to the calendar, nor to
    // another window such as a message box). Emitted from the event loop once the move is
    // over, so that a receiver may show a message and give the focus back.
    void left();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseFromCalendar(const QDate& date);

    const Clock& m_clock;
    QString m_format;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_btnCalendar = nullptr;
    SpinButtons* m_spinner = nullptr;
    QCalendarWidget* m_calendar = nullptr;
};

}  // namespace orva::desktop
