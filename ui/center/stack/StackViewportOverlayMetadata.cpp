/*
 * Builds the metadata half of a stack cell's overlay records from the metadata service. Each
 * module is fetched by key for one image id and unwrapped from the variant only when its type
 * matches. Its fields are then copied into the left-top, left-bottom and right-top records and the
 * row and column cosines. Small helpers turn numeric lists and DICOM date and time strings into
 * display values. The cache holds one record per image id and reads the service only on a miss.
 * When it reaches its cap it empties itself completely.
 */
#include "ui/center/stack/StackViewportOverlayMetadata.h"

#include "data/dicom/MetaData.h"
#include "services/metadata/MetaDataService.h"

#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

namespace {

// A cell shows one series at a time; the cap only guards against a series of unusual size.
constexpr int kMaximumCachedImages = 8192;

// Returns nullopt both when the service has no answer and when the answer holds a different module
// type, because get_if yields null for a non-matching variant alternative.
template <typename Module>
std::optional<Module> readModule(const QString& key, const QString& imageId)
{
    const std::optional<data::dicom::ModuleMetadata> answer =
        services::MetaDataService::instance().metaData().get(key, imageId);
    if (!answer) return std::nullopt;
    if (const Module* module = std::get_if<Module>(&*answer)) return *module;
    return std::nullopt;
}

// Rejects absent values, NaN, infinity and magnitudes beyond the int32 maximum so that lround and
// the cast stay in range. For example, 511.6 becomes 512 and 3e9 becomes absent.
std::optional<std::int32_t> roundedCount(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value) || std::abs(*value) > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(std::lround(*value));
}

// Window width and center may hold several values; only the first is shown.
std::optional<double> firstValue(const std::optional<std::vector<double>>& values)
{
    if (!values || values->empty()) return std::nullopt;
    return values->front();
}

// Fewer than three values give absent; any values beyond the third are ignored.
std::optional<std::array<double, 3>> firstThree(const std::optional<std::vector<double>>& values)
{
    if (!values || values->size() < 3) return std::nullopt;
    return std::array<double, 3>{values->at(0), values->at(1), values->at(2)};
}

// Empty text counts as all digits, but both callers check the length first.
bool allDigits(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isDigit()) return false;
    }
    return true;
}

// Example: "20240301" becomes "2024-03-01", while "2024.03.01" is returned trimmed but otherwise
// unchanged. A blank date becomes an empty string, which formatSeriesDateTime treats as missing.
QString formatDate(const std::optional<QString>& date)
{
    if (!date) return {};
    const QString text = date->trimmed();
    if (text.size() == 8 && allDigits(text)) {
        return QStringLiteral("%1-%2-%3").arg(text.mid(0, 4), text.mid(4, 2), text.mid(6, 2));
    }
    return text;
}

QString formatTime(const std::optional<QString>& time)
{
    if (!time) return {};
    QString text = time->trimmed();
    // The fraction is cut at the first dot, so "101530.123" becomes "101530" before the six-digit
    // check.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.truncate(dot);
    if (text.size() == 6 && allDigits(text)) {
        return QStringLiteral("%1:%2:%3").arg(text.mid(0, 2), text.mid(2, 2), text.mid(4, 2));
    }
    return text;
}

} // namespace

std::optional<QString> formatSeriesDateTime(const std::optional<QString>& date, const std::optional<QString>& time)
{
    const QString datePart = formatDate(date);
    const QString timePart = formatTime(time);
    if (!datePart.isEmpty() && !timePart.isEmpty()) return QStringLiteral("%1 %2").arg(datePart, timePart);
    if (!datePart.isEmpty()) return datePart;
    if (!timePart.isEmpty()) return timePart;
    return std::nullopt;
}

StackViewportImageOverlayMetadata readStackViewportImageOverlayMetadata(const QString& imageId)
{
    StackViewportImageOverlayMetadata record;
    // An empty id skips every service query and leaves all fields absent.
    if (imageId.isEmpty()) return record;

    // Each module is read independently, so a missing module leaves only its own fields absent.
    if (const auto patient = readModule<data::dicom::PatientModuleMetadata>(QStringLiteral("patientModule"), imageId)) {
        record.leftTop.patientName = patient->patientName;
        record.leftTop.patientId = patient->patientID;
    }
    if (const auto patientStudy =
            readModule<data::dicom::PatientStudyModuleMetadata>(QStringLiteral("patientStudyModule"), imageId)) {
        record.leftTop.patientSex = patientStudy->patientSex;
        record.leftTop.patientAge = patientStudy->patientAge;
    }

    if (const auto voi = readModule<data::dicom::VoiLutModuleMetadata>(QStringLiteral("voiLutModule"), imageId)) {
        record.leftBottom.windowWidth = firstValue(voi->windowWidth);
        record.leftBottom.windowCenter = firstValue(voi->windowCenter);
    }

    if (const auto series =
            readModule<data::dicom::GeneralSeriesModuleMetadata>(QStringLiteral("generalSeriesModule"), imageId)) {
        record.rightTop.modality = series->modality;
        record.rightTop.seriesNumber = series->seriesNumber;
        record.rightTop.seriesDescription = series->seriesDescription;
        record.rightTop.seriesDateTime = formatSeriesDateTime(series->seriesDate, series->seriesTime);
    }

    if (const auto plane =
            readModule<data::dicom::ImagePlaneModuleMetadata>(QStringLiteral("imagePlaneModule"), imageId)) {
        // Rows and columns arrive as doubles and are rounded to whole counts.
        record.leftBottom.rows = roundedCount(plane->rows);
        record.leftBottom.columns = roundedCount(plane->columns);
        record.leftBottom.rowSpacing = plane->rowPixelSpacing;
        record.leftBottom.columnSpacing = plane->columnPixelSpacing;
        record.rightTop.sliceThickness = plane->sliceThickness;
        record.rightTop.sliceLocation = plane->sliceLocation;
        // Cosines with fewer than three values stay absent, which also makes the orientation
        // labels absent.
        record.rowCosines = firstThree(plane->rowCosines);
        record.columnCosines = firstThree(plane->columnCosines);
    }
    return record;
}

const StackViewportImageOverlayMetadata& StackViewportOverlayMetadataCache::get(const QString& imageId)
{
    // The empty record is a function-local static, so the reference returned for an empty id never
    // dangles, and that record is never stored in the hash.
    static const StackViewportImageOverlayMetadata none;
    if (imageId.isEmpty()) return none;
    const auto found = records.constFind(imageId);
    if (found != records.constEnd()) return *found;
    // At the cap the whole hash is cleared rather than one entry evicted; this also invalidates
    // every reference handed out earlier.
    if (records.size() >= kMaximumCachedImages) records.clear();
    // insert returns an iterator to the new entry, and dereferencing it gives a reference into the
    // hash.
    return *records.insert(imageId, readStackViewportImageOverlayMetadata(imageId));
}

void StackViewportOverlayMetadataCache::clear()
{
    records.clear();
}
