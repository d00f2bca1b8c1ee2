#include "data/dicom/file/DicomFileReader.h"

#include "data/dicom/TagLock.h"
#include "data/dicom/file/DicomFileScan.h"

#include <QFileInfo>

#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmFileMetaInformation.h>
#include <gdcmReader.h>
#include <gdcmTransferSyntax.h>

#include <set>

namespace data::dicom::file {

DicomFileContents readDicomFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const FileLayout layout = scanDicomFile(absolute);

    // GDCM stops in front of the pixel data; its value is read per frame, from the file.
    const gdcm::Tag pixelTag(0x7FE0, 0x0010);
    gdcm::Reader reader;
    const QByteArray nativePath = absolute.toUtf8();
    reader.SetFileName(nativePath.constData());
    if (!reader.ReadUpToTag(pixelTag, std::set<gdcm::Tag>{pixelTag})) {
        throw DicomReadError(QStringLiteral("GDCM 无法读取数据集").toStdString());
    }

    DicomFileContents contents;
    const gdcm::File& file = reader.GetFile();
    contents.dataSet = tagRead::makeSharedDataSet(file.GetDataSet());
    {
        std::lock_guard<std::recursive_mutex> guard(tagRead::tagLock());
        contents.dataSet->Remove(pixelTag);
    }
    const char* tsText = gdcm::TransferSyntax::GetTSString(file.GetHeader().GetDataSetTransferSyntax());
    contents.transferSyntaxUid = tsText ? QString::fromLatin1(tsText) : QString();
    contents.pixels = pixels::StoredPixelData::fromLayout(layout, absolute);
    return contents;
}

} // namespace data::dicom::file
