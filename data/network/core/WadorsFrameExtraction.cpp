#include "data/network/core/WadorsFrameExtraction.h"

#include <QRegularExpression>

#include <cstring>

namespace data::network::core {

namespace {

// First position of needle in haystack at or after from; -1 when absent.
qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from)
{
    if (from < 0 || from > haystack.size() || needle.size() > haystack.size() - from) return -1;
    const void* hit = memmem(haystack.data() + from, size_t(haystack.size() - from), needle.data(),
                             size_t(needle.size()));
    return hit ? static_cast<const char*>(hit) - haystack.data() : -1;
}

} // namespace

WadorsFramePart locateWadorsFramePart(QByteArrayView body)
{
    const WadorsFramePart whole{0, body.size(), QString()};
    if (!body.startsWith(QByteArrayView("--"))) return whole;

    const qsizetype lineEnd = findBytes(body, "\r\n", 0);
    if (lineEnd < 0) return whole;
    const QByteArrayView boundaryLine = body.first(lineEnd);

    const qsizetype headerEnd = findBytes(body, "\r\n\r\n", lineEnd + 2);
    if (headerEnd < 0) return whole;

    WadorsFramePart part;
    part.partHeaders = QString::fromLatin1(body.sliced(lineEnd + 2, headerEnd - (lineEnd + 2)));
    part.dataStart = headerEnd + 4;

    QByteArray delimiter("\r\n");
    delimiter.append(boundaryLine.data(), boundaryLine.size());
    const qsizetype delimiterAt = findBytes(body, delimiter, part.dataStart);
    qsizetype dataEnd = delimiterAt < 0 ? body.size() : delimiterAt;
    if (dataEnd - part.dataStart >= 2 && body.sliced(part.dataStart, dataEnd - part.dataStart).endsWith("\r\n")) {
        dataEnd -= 2;
    }
    part.dataLength = dataEnd - part.dataStart;
    return part;
}

data::dicom::cache::ImageFrame buildImageFrameFromWadorsResponse(const QString& imageId,
                                                                 const WadorsResponse& response)
{
    data::dicom::cache::ImageFrame frame;
    frame.imageId = imageId;
    frame.transferSyntaxUid = transferSyntaxFromContentType(response.contentType);

    const WadorsFramePart part = locateWadorsFramePart(response.body);
    if (part.dataStart == 0 && part.dataLength == response.body.size()) {
        frame.pixelData = response.body; // shared, no copy
    } else {
        frame.pixelData = response.body.sliced(part.dataStart, part.dataLength);
    }
    const QString partSyntax = transferSyntaxFromContentType(part.partHeaders);
    if (!partSyntax.isEmpty()) frame.transferSyntaxUid = partSyntax;
    return frame;
}

QString transferSyntaxFromContentType(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("transfer-syntax\\s*=\\s*\"?([^\";\\s]+)\"?"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

} // namespace data::network::core
