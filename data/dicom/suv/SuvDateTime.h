#pragma once

#include <QDateTime>
#include <QString>

namespace data::dicom::calculate_suv {

// Reads a DICOM DA and TM pair as one UTC date-time. The field names only go into the
// error messages. Throws std::runtime_error when either part is not valid.
QDateTime readDateAndTime(const QString& date, const QString& time,
                          const QString& dateField, const QString& timeField);

// Reads a DICOM DT text (date, then time) as a UTC date-time; a time-zone offset is not applied.
QDateTime readDateTime(const QString& dateTime, const QString& field);

} // namespace data::dicom::calculate_suv
