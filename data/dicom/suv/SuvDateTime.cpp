/*
 * Parses DICOM DA, TM and DT texts into UTC QDateTime values for the SUV calculation and throws
 * std::runtime_error with the field name when a part cannot be read. readDateTime splits a DT into
 * its first eight characters and the rest, and hands both to readDateAndTime. That function reads
 * the date with readDate and the time with readTime, then combines them in UTC, so local
 * daylight-saving rules never shift or invalidate a value.
 */
#include "data/dicom/suv/SuvDateTime.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <stdexcept>

namespace data::dicom::calculate_suv {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// A piece that is not a number counts as 0.
int pieceValue(const QString& text, qsizetype from, qsizetype length)
{
    bool ok = false;
    const int value = text.mid(from, length).toInt(&ok, 10);
    return ok ? value : 0;
}

QDate readDate(const QString& date)
{
    // Only the compact eight-digit form is accepted. A non-numeric piece reads as 0, so a month or
    // day of 0 is then refused by the validity check.
    if (date.size() != 8)
        fail(QStringLiteral("invalid DA '%1'").arg(date));
    const QDate result(pieceValue(date, 0, 4), pieceValue(date, 4, 2), pieceValue(date, 6, 2));
    if (!result.isValid())
        fail(QStringLiteral("invalid DA '%1'").arg(date));
    return result;
}

QTime readTime(const QString& time, const QString& field)
{
    const auto invalid = [&]() {
        fail(QStringLiteral("invalid TM field %1: '%2'").arg(field, time));
    };
    // A single character cannot hold hours; an empty time, as from a DT holding only a date, fails
    // here.
    if (time.size() < 2)
        invalid();

    // The older ACR-NEMA form separates hours, minutes and seconds with colons
    // ("12:30:00"); without them the fixed positions below apply to both forms.
    const qsizetype stop = time.indexOf(QLatin1Char('.'));
    QString whole = stop < 0 ? time : time.left(stop);
    const QString fraction = stop < 0 ? QString() : time.mid(stop + 1);
    static const QRegularExpression colonForm(QStringLiteral("^\\d\\d:\\d\\d(?::\\d\\d)?$"));
    // The colon form is recognised only for hh:mm or hh:mm:ss with no fraction; "12:30" becomes
    // "1230".
    if (colonForm.match(whole).hasMatch())
        whole.remove(QLatin1Char(':'));

    const int hours = pieceValue(whole, 0, 2);
    // Missing minutes or seconds default to 0. For example, "1230" gives 12:30:00 and "12" gives
    // 12:00:00.
    const int minutes = whole.size() >= 4 ? pieceValue(whole, 2, 2) : 0;
    const int seconds = whole.size() >= 6 ? pieceValue(whole, 4, 2) : 0;
    int milliseconds = 0;
    if (stop >= 0) {
        // The fraction is padded to six digits and only the first three are kept as milliseconds.
        // For example, ".5" gives 500000, so 500 ms; digits past the millisecond are dropped, not
        // rounded.
        QString digits = fraction.left(6);
        digits = digits.leftJustified(6, QLatin1Char('0'));
        milliseconds = pieceValue(digits, 0, 3);
    }
    if (!QTime::isValid(hours, minutes, seconds, milliseconds))
        invalid();
    return QTime(hours, minutes, seconds, milliseconds);
}

} // namespace

QDateTime readDateAndTime(const QString& date, const QString& time,
                          const QString& dateField, const QString& timeField)
{
    const QDate day = readDate(date);
    const QTime clock = readTime(time, timeField);
    const QDateTime result(day, clock, Qt::UTC);
    if (!result.isValid())
        fail(QStringLiteral("invalid DICOM date time fields %1/%2").arg(dateField, timeField));
    return result;
}

QDateTime readDateTime(const QString& dateTime, const QString& field)
{
    if (dateTime.size() < 8)
        fail(QStringLiteral("invalid DT field %1: dateTime not defined.").arg(field));
    // Whatever follows the first eight characters, including any offset suffix, is read by
    // readTime's fixed positions.
    return readDateAndTime(dateTime.left(8), dateTime.mid(8), field, field);
}

} // namespace data::dicom::calculate_suv
