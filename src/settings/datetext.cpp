#include "settings/datetext.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace orva {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86'400'000;
}  // namespace

void forceProgramDateFormat() {
    QLocale::setDefault(QLocale::c());
}

QString formatDate(const QDate& date) {
    return QStringLiteral("%1/%2/%3")
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

std::optional<QDate> parseDate(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

double toSerial(const QDateTime& local) {
    const double days = static_cast<double>(kEpoch.daysTo(local.date()));
    const double frac = static_cast<double>(local.time().msecsSinceStartOfDay()) / kMsPerDay;
    return days >= 0 ? days + frac : days - frac;
}

QDateTime fromSerial(double serial) {
    const double whole = std::trunc(serial);
    const double frac = std::fabs(serial - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    qint64 days = static_cast<qint64>(whole);
    if (ms >= kMsPerDay) {  // rounding up to the next midnight
        ms -= kMsPerDay;
        days += serial >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QString serialToText(double serial) {
    return QLocale::c().toString(serial, 'g', 15);
}

std::optional<double> serialFromText(const QString& text) {
    QString t = text.trimmed();
    if (t.count(u',') == 1 && !t.contains(u'.'))
        t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString formatDateTime12(const QDateTime& dt) {
    const QTime t = dt.time();
    int hour = t.hour() % 12;
    if (hour == 0)
        hour = 12;
    return QStringLiteral("%1 %2:%3:%4 %5")
        .arg(formatDate(dt.date()))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

}  // namespace orva
