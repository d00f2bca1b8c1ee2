/*
 * Builds the PET isotope, PET series, transfer syntax and image URL records from one data set
 * through the shared tag readers. buildImageUrlModule calls buildTransferSyntaxModule to decide
 * whether the image is video, and derives both of its URLs from the image id.
 */
#include "data/dicom/ModuleBuilders.h"

#include "data/dicom/DirectTagReaders.h"
#include "data/dicom/TagRead.h"

#include <QSet>

#include <gdcmDataSet.h>

namespace data::dicom {

namespace {

const QSet<QString>& videoTransferSyntaxes()
{
    // Transfer syntax UIDs that make buildImageUrlModule mark the image as video.
    static const QSet<QString> uids{
        QStringLiteral("1.2.840.10008.1.2.4.100"), QStringLiteral("1.2.840.10008.1.2.4.101"),
        QStringLiteral("1.2.840.10008.1.2.4.102"), QStringLiteral("1.2.840.10008.1.2.4.103"),
        QStringLiteral("1.2.840.10008.1.2.4.104"), QStringLiteral("1.2.840.10008.1.2.4.105"),
        QStringLiteral("1.2.840.10008.1.2.4.106"), QStringLiteral("1.2.840.10008.1.2.4.107"),
        QStringLiteral("1.2.840.10008.1.2.4.108"), QStringLiteral("1.2.840.10008.1.2.4.201"),
        QStringLiteral("1.2.840.10008.1.2.4.202"), QStringLiteral("1.2.840.10008.1.2.4.203")};
    return uids;
}

} // namespace

PetIsotopeModuleMetadata buildPetIsotopeModule(const gdcm::DataSet& ds)
{
    PetIsotopeModuleMetadata m;
    const gdcm::DataSet* item = tagRead::readFirstSequenceItemDataSet(ds, QStringLiteral("00540016"));
    // Only the first item of the sequence is read; with no item, radiopharmaceuticalInfo stays
    // unset.
    if (!item) return m;
    RadiopharmaceuticalInfo info;
    info.radiopharmaceuticalStartTime = moduleRead::text(*item, "00181072");
    info.radiopharmaceuticalStartDateTime = moduleRead::text(*item, "00181078");
    info.radionuclideTotalDose = moduleRead::number(*item, "00181074");
    info.radionuclideHalfLife = moduleRead::number(*item, "00181075");
    m.radiopharmaceuticalInfo = info;
    return m;
}

PetSeriesModuleMetadata buildPetSeriesModule(const gdcm::DataSet& ds)
{
    PetSeriesModuleMetadata m;
    const QStringList corrected = tagRead::readTagStringValues(ds, QStringLiteral("00280051"));
    // The values come back trimmed, with empty ones dropped, and are rejoined with backslashes;
    // with no values the field stays unset.
    if (!corrected.isEmpty()) m.correctedImage = corrected.join(QLatin1Char('\\'));
    m.units = moduleRead::text(ds, "00541001");
    m.decayCorrection = moduleRead::text(ds, "00541102");
    return m;
}

TransferSyntaxMetadata buildTransferSyntaxModule(const gdcm::DataSet& ds)
{
    TransferSyntaxMetadata m;
    m.transferSyntaxUID = moduleRead::text(ds, "00020010");
    // The second tag is read only when the first gives no text.
    if (!m.transferSyntaxUID) m.transferSyntaxUID = moduleRead::text(ds, "00083002");
    return m;
}

ImageUrlModuleMetadata buildImageUrlModule(const QString& imageId, const gdcm::DataSet& ds)
{
    ImageUrlModuleMetadata m;
    const OptionalText transferSyntax = buildTransferSyntaxModule(ds).transferSyntaxUID;
    // The "wadors:" prefix is seven characters long. For example, "wadors:/studies/s/frames/1"
    // gives the thumbnail "/studies/s/thumbnail/1" and the rendered URL "/studies/s/rendered/1".
    const QString url = imageId.startsWith(QLatin1String("wadors:")) ? imageId.mid(7) : imageId;
    QString thumbnail = url;
    thumbnail.replace(QLatin1String("/frames/"), QLatin1String("/thumbnail/"));
    QString rendered = url;
    rendered.replace(QLatin1String("/frames/"), QLatin1String("/rendered/"));
    m.isVideo = transferSyntax && videoTransferSyntaxes().contains(*transferSyntax);
    // For video the frame suffix "/1" is removed, so the example above becomes
    // "/studies/s/rendered".
    if (m.isVideo) rendered.replace(QLatin1String("/rendered/1"), QLatin1String("/rendered"));
    m.rendered = rendered;
    m.thumbnail = thumbnail;
    return m;
}

} // namespace data::dicom
