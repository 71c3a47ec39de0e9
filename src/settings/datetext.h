#pragma once
// Dates and times as the program writes and reads them, whatever the machine's locale:
// dates as "mm/dd/yyyy", numbers with ".", and date-time serial numbers (days since
// 30 December 1899, the time of day as the fraction) for values shared with the
// product family.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace orva {

// Called once at start: makes the C locale the default so no conversion picks up the
// machine's regional settings.
void forceProgramDateFormat();

QString formatDate(const QDate& date);                // "mm/dd/yyyy"
std::optional<QDate> parseDate(const QString& text);  // strict "mm/dd/yyyy" (m, d may be 1 digit)

double toSerial(const QDateTime& local);
QDateTime fromSerial(double serial);

// A serial as decimal text with up to 15 significant digits ("46005.5").
QString serialToText(double serial);
// Reads such text; a "," as decimal separator (files written on other workstations) is
// accepted too. Empty when the text is not a number.
std::optional<double> serialFromText(const QString& text);

// "MM/DD/YYYY hh:mm:ss AM/PM" with a 12-hour clock.
QString formatDateTime12(const QDateTime& dt);

}  // namespace orva
