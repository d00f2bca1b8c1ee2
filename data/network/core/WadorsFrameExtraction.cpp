/*
 * Turns a raw WADO-RS reply into an image frame. The reply's Content-Type is parsed into a media
 * type and parameters, its boundary is used to find the first multipart body part, and that part's
 * bytes become the frame's pixel data. The transfer syntax is looked for in the part's own headers
 * first, then in the reply's Content-Type. Every byte search and bounds check goes through two
 * helpers that return -1 or false rather than read past the body, so a truncated reply ends in an
 * error text.
 */
#include "data/network/core/WadorsFrameExtraction.h"

#include <QHash>
#include <QRegularExpression>

#include <cstring>
#include <stdexcept>

namespace data::network::core {

namespace {

// First position of needle in haystack at or after from; -1 when absent.
qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from)
{
    // Also rejects a needle longer than what remains after from, so memmem is never asked to scan
    // beyond the view.
    if (from < 0 || from > haystack.size() || needle.size() > haystack.size() - from) return -1;
    const void* hit = memmem(haystack.data() + from, size_t(haystack.size() - from), needle.data(),
                             size_t(needle.size()));
    return hit ? static_cast<const char*>(hit) - haystack.data() : -1;
}

bool bytesAt(QByteArrayView body, qsizetype at, QByteArrayView expected)
{
    // False when expected would run past the end. For example, a 4-byte body checked for "\r\n" at
    // 3 fails, since 3 > 4 - 2.
    return at >= 0 && at <= body.size() - expected.size() && body.sliced(at, expected.size()) == expected;
}

// The media type (lower case) and the parameters (names in lower case, quoted values
// unquoted) of a Content-Type value.
struct ContentType {
    QString mediaType;
    QHash<QString, QString> parameters;
};

// Scans once from left to right, and i sits on a ';' or past the end whenever the loop tests it.
// For example, 'multipart/related; type="application/octet-stream"; boundary=abc' gives the media
// type multipart/related with parameters type and boundary.
ContentType parseContentType(const QString& text)
{
    ContentType parsed;
    qsizetype i = text.indexOf(u';');
    parsed.mediaType = text.left(i < 0 ? text.size() : i).trimmed().toLower();
    while (i >= 0 && i < text.size()) {
        ++i; // past ';'
        const qsizetype nameEnd = [&]() {
            for (qsizetype k = i; k < text.size(); ++k) {
                if (text.at(k) == u'=' || text.at(k) == u';') return k;
            }
            return text.size();
        }();
        const QString name = text.mid(i, nameEnd - i).trimmed().toLower();
        i = nameEnd;
        // A parameter with no '=' (as in ";foo;") is dropped, and i stays on the ';' or at the end
        // for the next round.
        if (i >= text.size() || text.at(i) == u';') continue;
        ++i; // past '='
        while (i < text.size() && text.at(i).isSpace()) ++i;
        QString value;
        // In a quoted value a backslash makes the next character literal. Anything between the
        // closing quote and the next ';' is ignored, and an unterminated quote takes the rest of
        // the text and ends the loop.
        if (i < text.size() && text.at(i) == u'"') {
            for (++i; i < text.size() && text.at(i) != u'"'; ++i) {
                if (text.at(i) == u'\\' && i + 1 < text.size()) ++i;
                value.append(text.at(i));
            }
            i = text.indexOf(u';', i);
        } else {
            const qsizetype end = text.indexOf(u';', i);
            value = text.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end;
        }
        // A repeated name keeps its first value, and an empty name is skipped.
        if (!name.isEmpty() && !parsed.parameters.contains(name)) parsed.parameters.insert(name, value);
    }
    return parsed;
}

WadorsFramePart partError(const QString& reason)
{
    WadorsFramePart part;
    part.error = reason;
    return part;
}

} // namespace

QString multipartBoundaryOf(const QString& contentType)
{
    const ContentType parsed = parseContentType(contentType);
    if (parsed.mediaType != QLatin1String("multipart/related")) return QString();
    return parsed.parameters.value(QStringLiteral("boundary"));
}

WadorsFramePart locateWadorsFramePart(QByteArrayView body, const QString& boundary)
{
    if (boundary.isEmpty()) return partError(QStringLiteral("没有多部分边界"));
    const QByteArray dashBoundary = "--" + boundary.toUtf8();
    const QByteArray delimiter = "\r\n" + dashBoundary;

    // The first delimiter opens the body or follows a preamble on a line of its own.
    qsizetype open = 0;
    // When the body does not start with --boundary, the delimiter is searched with its leading CR
    // LF, so a boundary string in the middle of a preamble line is not taken. open then points
    // past that CR LF.
    if (!bytesAt(body, 0, dashBoundary)) {
        const qsizetype found = findBytes(body, delimiter, 0);
        if (found < 0) return partError(QStringLiteral("正文中找不到边界 \"%1\"").arg(boundary));
        open = found + 2;
    }
    qsizetype lineEnd = open + dashBoundary.size();
    // A close delimiter "--boundary--" as the very first one means no part precedes it.
    if (bytesAt(body, lineEnd, "--")) return partError(QStringLiteral("多部分正文没有任何部分"));
    while (lineEnd < body.size() && (body.at(lineEnd) == ' ' || body.at(lineEnd) == '\t')) ++lineEnd;
    if (!bytesAt(body, lineEnd, "\r\n")) return partError(QStringLiteral("边界行没有以 CR LF 结束"));

    WadorsFramePart part;
    const qsizetype headersStart = lineEnd + 2;
    // An empty line right after the boundary line means the part has no headers; otherwise the
    // headers run to the first blank line.
    if (bytesAt(body, headersStart, "\r\n")) {
        part.dataStart = headersStart + 2; // a part without header lines
    } else {
        const qsizetype headerEnd = findBytes(body, "\r\n\r\n", headersStart);
        if (headerEnd < 0) return partError(QStringLiteral("第一部分的头部没有以空行结束"));
        part.partHeaders = QString::fromLatin1(body.sliced(headersStart, headerEnd - headersStart));
        part.dataStart = headerEnd + 4;
    }

    // The data stops where "\r\n--boundary" begins, so the CR LF before a delimiter is never part
    // of the pixel data. For example, data starting at 50 with the delimiter at 1074 gives a
    // dataLength of 1024.
    const qsizetype dataEnd = findBytes(body, delimiter, part.dataStart);
    if (dataEnd < 0) return partError(QStringLiteral("第一部分没有结束分隔符，应答不完整"));
    part.dataLength = dataEnd - part.dataStart;

    // Further parts are not used, but the body must be complete: the closing delimiter follows.
    for (qsizetype next = dataEnd; next >= 0; next = findBytes(body, delimiter, next + delimiter.size())) {
        if (bytesAt(body, next + delimiter.size(), "--")) return part;
    }
    return partError(QStringLiteral("缺少结束分隔符 \"--%1--\"，应答不完整").arg(boundary));
}

// Every failure of parsing or locating leaves as std::runtime_error. On success the frame holds
// only the first part's bytes.
data::dicom::cache::ImageFrame buildImageFrameFromWadorsResponse(const QString& imageId,
                                                                 const WadorsResponse& response)
{
    const auto invalid = [](const QString& reason) {
        return std::runtime_error(QStringLiteral("WADO-RS 应答无效: %1").arg(reason).toUtf8().toStdString());
    };
    const ContentType contentType = parseContentType(response.contentType);
    if (contentType.mediaType != QLatin1String("multipart/related")) {
        throw invalid(QStringLiteral("应答类型不是 multipart/related: \"%1\"").arg(response.contentType));
    }
    const QString boundary = contentType.parameters.value(QStringLiteral("boundary"));
    if (boundary.isEmpty()) throw invalid(QStringLiteral("Content-Type 没有 boundary 参数"));
    const WadorsFramePart part = locateWadorsFramePart(response.body, boundary);
    if (!part.error.isEmpty()) throw invalid(part.error);

    data::dicom::cache::ImageFrame frame;
    frame.imageId = imageId;
    frame.pixelData = response.body.sliced(part.dataStart, part.dataLength);
    frame.transferSyntaxUid = transferSyntaxFromContentType(part.partHeaders);
    // Both searches may come back empty, and the frame then carries an empty transfer syntax.
    if (frame.transferSyntaxUid.isEmpty()) {
        frame.transferSyntaxUid = transferSyntaxFromContentType(response.contentType);
    }
    return frame;
}

QString transferSyntaxFromContentType(const QString& text)
{
    // Accepts quoted or bare values. The capture stops at a quote, ';' or whitespace, so
    // 'transfer-syntax="1.2.3"' yields 1.2.3. The match ignores case and takes the first
    // occurrence anywhere in the text.
    static const QRegularExpression pattern(QStringLiteral("transfer-syntax\\s*=\\s*\"?([^\";\\s]+)\"?"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

} // namespace data::network::core
