#include "data/dicom/file/DicomFileReader.h"

#include "data/dicom/TagLock.h"
#include "data/dicom/file/DicomFileScan.h"
#include "data/dicom/file/RecentFileBytes.h"

#include <QFileInfo>

#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmFileMetaInformation.h>
#include <gdcmReader.h>
#include <gdcmTransferSyntax.h>

#include <QFile>

#include <set>
#include <sstream>
#include <string>

namespace data::dicom::file {
namespace {

quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

void appendLe16(QByteArray& out, quint16 value)
{
    out.append(char(value & 0xFF)).append(char(value >> 8));
}

// The file meta group with Transfer Syntax UID (0002,0010) set to implicit VR little endian and
// the group length recomputed. The meta group was walked by the scan, so its lengths fit.
QByteArray metaAsImplicit(const QByteArray& meta)
{
    QByteArray elements;
    for (qsizetype pos = 0; pos + 8 <= meta.size();) {
        const quint16 element = quint16(uchar(meta[pos + 2]) | (uchar(meta[pos + 3]) << 8));
        const QByteArray vr = meta.mid(pos + 4, 2);
        const bool longLength = vr == "OB" || vr == "OW" || vr == "UN" || vr == "UT" || vr == "SQ" || vr == "UC" ||
                                vr == "UR" || vr == "OD" || vr == "OF" || vr == "OL" || vr == "OV" || vr == "SV" ||
                                vr == "UV";
        const qsizetype header = longLength ? 12 : 8;
        const qsizetype length = longLength ? qsizetype(le32(meta.constData() + pos + 8))
                                            : qsizetype(uchar(meta[pos + 6]) | (uchar(meta[pos + 7]) << 8));
        if (element == 0x0010) {
            const QByteArray uid("1.2.840.10008.1.2\0", 18);
            elements.append(meta.mid(pos, 6));
            appendLe16(elements, quint16(uid.size()));
            elements.append(uid);
        } else if (element != 0x0000) {
            elements.append(meta.mid(pos, header + length));
        }
        pos += header + length;
    }
    QByteArray group("\x02\x00\x00\x00UL\x04\x00", 8);
    const quint32 length = quint32(elements.size());
    for (int i = 0; i < 4; ++i) group.append(char((length >> (8 * i)) & 0xFF));
    return group + elements;
}

// The bytes GDCM is given: everything in front of the top-level pixel data, with the meta
// information telling the encoding the data set really has.
std::string bytesBeforePixelData(const QString& path, const FileLayout& layout, const FileBytes& whole)
{
    QByteArray bytes;
    if (whole.data && quint64(whole.size) >= layout.pixelElementBegin) {
        bytes = QByteArray(whole.data, qsizetype(layout.pixelElementBegin));
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw DicomReadError("无法打开文件");
        bytes = file.read(qint64(layout.pixelElementBegin));
        if (bytes.size() != qsizetype(layout.pixelElementBegin)) throw DicomReadError("读取文件失败");
    }
    if (layout.implicitDespiteMeta && layout.metaBegin > 0) {
        const qsizetype begin = qsizetype(layout.metaBegin);
        const qsizetype end = qsizetype(layout.dataSetBegin);
        bytes = bytes.left(begin) + metaAsImplicit(bytes.mid(begin, end - begin)) + bytes.mid(end);
    }
    return bytes.toStdString();
}

} // namespace

DicomFileContents readDicomFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const FileLayout layout = scanDicomFile(absolute);

    // GDCM reads only what lies in front of the pixel data; pixel values are read per frame,
    // from the file. A deflated data set is left to GDCM to inflate (its lengths were checked).
    DicomFileContents contents;
    contents.pixels = pixels::StoredPixelData::fromLayout(layout, absolute);
    const gdcm::Tag pixelTag(0x7FE0, 0x0010);
    gdcm::Reader reader;
    const QByteArray nativePath = absolute.toUtf8();
    std::istringstream header;
    if (layout.deflated) {
        reader.SetFileName(nativePath.constData());
    } else {
        // The bytes the scan read, when it read the file whole and the file is still that one.
        const FileBytes whole = contents.pixels.filePath.isEmpty()
                                    ? FileBytes{}
                                    : recentFileBytes(absolute, contents.pixels.fileSize, contents.pixels.modifiedMs);
        header.str(bytesBeforePixelData(absolute, layout, whole));
        reader.SetStream(header);
    }
    if (!reader.ReadUpToTag(pixelTag, std::set<gdcm::Tag>{pixelTag})) {
        throw DicomReadError(QStringLiteral("GDCM 无法读取数据集").toStdString());
    }

    const gdcm::File& file = reader.GetFile();
    contents.dataSet = tagRead::makeSharedDataSet(file.GetDataSet());
    {
        std::lock_guard<std::recursive_mutex> guard(tagRead::tagLock());
        contents.dataSet->Remove(pixelTag);
    }
    // The pixel data is stored as the meta information says, even where the tags were not.
    const char* tsText = gdcm::TransferSyntax::GetTSString(file.GetHeader().GetDataSetTransferSyntax());
    contents.transferSyntaxUid = layout.implicitDespiteMeta && !layout.transferSyntaxUid.isEmpty()
                                     ? layout.transferSyntaxUid
                                     : (tsText ? QString::fromLatin1(tsText) : QString());
    return contents;
}

} // namespace data::dicom::file
