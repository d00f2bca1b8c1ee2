#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>

#include <gdcmTag.h>

namespace gdcm {
class DataSet;
class ByteValue;
} // namespace gdcm

// Typed reads of DICOM element values. Tags are named by keys such as "00280030" or "(0028,0030)".
// Every read of a data set holds one process-wide recursive lock.
namespace data::dicom::tagRead {

std::optional<gdcm::Tag> parseTag(const QString& key);

// Text of the element, decoded by the data set's Specific Character Set; empty when there is no value.
QString readTagRawString(const gdcm::DataSet& dataSet, const QString& key);
QString readTagRawString(const gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element);

// Decodes the bytes of a text value held by dataSet (its character set applies).
QString decodeTextByteValue(const gdcm::DataSet& dataSet, const gdcm::ByteValue& value);

// Splits at backslashes; pieces are trimmed and empty ones dropped.
QStringList splitDicomMultiValue(const QString& text);

QStringList readTagStringValues(const gdcm::DataSet& dataSet, const QString& key);
QStringList readTagStringValues(const gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element);
std::optional<QString> readTagStringValue(const gdcm::DataSet& dataSet, const QString& key, int index);
std::optional<QString> readTagStringValue(const gdcm::DataSet& dataSet, std::uint16_t group,
                                          std::uint16_t element, int index);

// Leading decimal number of the text, as JavaScript's parseFloat reads it (no Infinity/NaN).
std::optional<double> parseNumberLikeJs(const QString& text);

std::optional<double> readTagNumberValue(const gdcm::DataSet& dataSet, const QString& key, int index);
std::optional<double> readTagNumberValue(const gdcm::DataSet& dataSet, std::uint16_t group,
                                         std::uint16_t element, int index);
// All values as doubles; nothing when fewer than minimumCount (when positive) or when one does not parse.
std::optional<QList<QVariant>> readTagNumberValues(const gdcm::DataSet& dataSet, const QString& key,
                                                   int minimumCount);
std::optional<QList<QVariant>> readTagNumberValues(const gdcm::DataSet& dataSet, std::uint16_t group,
                                                   std::uint16_t element, int minimumCount);

// Item data set (1-based item number) of a sequence held by dataSet; valid as long as dataSet lives.
const gdcm::DataSet* readSequenceItemDataSet(const gdcm::DataSet& dataSet, const QString& key, int itemNumber);
const gdcm::DataSet* readSequenceItemDataSet(const gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element,
                                             int itemNumber);
const gdcm::DataSet* readFirstSequenceItemDataSet(const gdcm::DataSet& dataSet, const QString& key);
const gdcm::DataSet* readFirstSequenceItemDataSet(const gdcm::DataSet& dataSet, std::uint16_t group,
                                                  std::uint16_t element);

} // namespace data::dicom::tagRead
