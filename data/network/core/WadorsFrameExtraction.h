#pragma once

#include "data/dicom/cache/ImageFrame.h"
#include "data/network/core/WadorsClient.h"

#include <QByteArrayView>
#include <QString>

namespace data::network::core {

// Where the first body part of a multipart reply lies. Offsets are 64-bit, so
// bodies beyond 2 GiB are cut correctly.
struct WadorsFramePart {
    qsizetype dataStart = 0;
    qsizetype dataLength = 0;
    QString partHeaders; // Latin-1; empty when the body is not cut as multipart
};

// The pixel bytes of the body: the first part's data (less one trailing CR LF)
// when the body is multipart with a header block, else the whole body.
WadorsFramePart locateWadorsFramePart(QByteArrayView body);

// The frame of a reply: the first part's bytes and the transfer syntax that the
// part headers declare, else the one of the reply's Content-Type. Never fails.
data::dicom::cache::ImageFrame buildImageFrameFromWadorsResponse(const QString& imageId,
                                                                 const WadorsResponse& response);

// The value of a "transfer-syntax=" parameter anywhere in the text; empty when none.
QString transferSyntaxFromContentType(const QString& text);

} // namespace data::network::core
