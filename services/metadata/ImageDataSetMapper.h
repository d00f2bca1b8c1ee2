#pragma once

#include "services/metadata/ImageDto.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gdcmDataSet.h>

#include <cstdint>
#include <optional>

namespace services::mapper {

// Builds the DICOM data set of an image record. Every element holds Latin-1 text with an
// unset VR (sequences excepted); empty or missing values write nothing. Thread-safe.
gdcm::DataSet buildDataSetFromImage(const services::models::ImageDto& image);

// Building blocks, one per rule family.
// Trims the text; writes nothing when it is empty or the key does not parse. The first
// element written for a tag wins.
void setTextTag(gdcm::DataSet& dataSet, const QString& key, const QString& text);
void setTextListTag(gdcm::DataSet& dataSet, const QString& key, const QStringList& values);
void setOptionalNumberTag(gdcm::DataSet& dataSet, const QString& key, const std::optional<double>& value);
void setOptionalNumberListTag(gdcm::DataSet& dataSet, const QString& key,
                              const std::optional<QList<double>>& values);
void setJsonTag(gdcm::DataSet& dataSet, const QString& key, const nlohmann::json& value);
void appendJsonValueText(QStringList& entries, const nlohmann::json& value);
// Items of undefined length, in order; nothing for an empty list.
void setSequenceTag(gdcm::DataSet& dataSet, const QString& key, const QList<gdcm::DataSet>& items);
std::optional<gdcm::DataSet> buildPerFrameFunctionalGroupsItem(const services::models::PerFrameFunctionalGroupsDto& frame);

// Up to 16 significant digits, shortest of fixed and exponent form ("512", "0.5").
QString formatNumber(double value);
// yyyymmdd numbers pass through; larger or smaller positive values are epoch milliseconds
// (local date). Empty for 0 or less and for invalid dates.
QString formatDicomDate(std::int64_t value);
// hhmmss numbers (1..235959) are zero-padded; larger values are epoch milliseconds.
QString formatDicomTime(std::int64_t value);
// Local "hhmmss.ffffff"; empty when not valid.
QString formatDicomTimeFromMSecs(std::int64_t msecs);
// Local "yyyyMMddhhmmss.ffffff"; empty when not valid.
QString formatDicomDateTimeFromMSecs(std::int64_t msecs);

} // namespace services::mapper
