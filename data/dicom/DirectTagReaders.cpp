/*
 * Thin wrappers that turn tagRead results for a hexadecimal tag key such as "00280010" into the
 * optional types the module structs use.
 */
#include "data/dicom/DirectTagReaders.h"

#include "data/dicom/TagRead.h"

namespace data::dicom::moduleRead {

OptionalText text(const gdcm::DataSet& dataSet, const char* key)
{
    auto value = tagRead::readTagStringValue(dataSet, QString::fromLatin1(key), 0);
    // An empty string counts as absent, like a missing tag.
    if (!value || value->isEmpty()) return std::nullopt;
    return value;
}

OptionalNumber number(const gdcm::DataSet& dataSet, const char* key)
{
    return tagRead::readTagNumberValue(dataSet, QString::fromLatin1(key), 0);
}

OptionalNumbers numbers(const gdcm::DataSet& dataSet, const char* key, int minimumCount)
{
    const auto values = tagRead::readTagNumberValues(dataSet, QString::fromLatin1(key), minimumCount);
    if (!values || values->isEmpty()) return std::nullopt;
    std::vector<double> out;
    out.reserve(std::size_t(values->size()));
    for (const QVariant& v : *values) out.push_back(v.toDouble());
    return out;
}

} // namespace data::dicom::moduleRead
