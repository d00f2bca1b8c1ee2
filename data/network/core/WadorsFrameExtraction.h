#pragma once

#include "data/dicom/cache/ImageFrame.h"
#include "data/network/core/WadorsClient.h"

#include <QByteArrayView>
#include <QString>

namespace data::network::core {

// Where the first body part of a multipart/related reply lies, or why the reply is not one.
// Offsets are 64-bit, so bodies beyond 2 GiB are cut correctly.
struct WadorsFramePart {
    qsizetype dataStart = 0;
    qsizetype dataLength = 0;
    QString partHeaders; // Latin-1
    QString error;       // empty when the part was found
};

// The multipart boundary named by a Content-Type value; empty when the value is not
// multipart/related or names none.
QString multipartBoundaryOf(const QString& contentType);

// The first part of a multipart body with the given boundary (RFC 2046): a preamble is
// skipped, the part's header block must end with an empty line, its data ends at the next
// delimiter (whose CR LF belongs to the delimiter), and the closing delimiter must follow.
WadorsFramePart locateWadorsFramePart(QByteArrayView body, const QString& boundary);

// The frame of a reply: the first part's bytes and the transfer syntax that the part headers
// declare, else the one of the reply's Content-Type. Throws std::runtime_error with
// "WADO-RS 应答无效: <reason>" when the reply is not multipart/related, names no boundary,
// or its body is not a complete multipart body.
data::dicom::cache::ImageFrame buildImageFrameFromWadorsResponse(const QString& imageId,
                                                                 const WadorsResponse& response);

// The value of a "transfer-syntax=" parameter anywhere in the text; empty when none.
QString transferSyntaxFromContentType(const QString& text);

} // namespace data::network::core
