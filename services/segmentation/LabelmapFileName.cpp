#include "services/segmentation/LabelmapFileName.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace services {
namespace {

constexpr char kSuffix[] = ".nii.gz";
// Longest name of one file on the usual Linux file systems, in bytes.
constexpr qsizetype kMaxNameBytes = 255;
// What a shortened name keeps of the encoded id, leaving room for "~", the hash and the suffix.
constexpr qsizetype kKeptBytes = 160;

bool keepsItsByte(unsigned char byte)
{
    return byte >= 0x20 && byte != 0x7f && byte != '/' && byte != '\\' && byte != '%' && byte != '~';
}

// Cuts the encoded name at most at limit bytes without splitting a "%XX" or a UTF-8 character.
QByteArray cutEncoded(const QByteArray& encoded, qsizetype limit)
{
    qsizetype end = limit;
    while (end > 0 && (static_cast<unsigned char>(encoded[end]) & 0xC0) == 0x80) --end;
    if (end >= 1 && encoded[end - 1] == '%') end -= 1;
    else if (end >= 2 && encoded[end - 2] == '%') end -= 2;
    return encoded.left(end);
}

} // namespace

QString labelmapFileName(const QString& segmentationId)
{
    if (segmentationId.isEmpty()) return QString();
    const QByteArray utf8 = segmentationId.toUtf8();
    QByteArray name;
    name.reserve(utf8.size() + 7);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (keepsItsByte(byte)) {
            name.append(c);
        } else {
            name.append('%');
            name.append(QByteArray::number(byte, 16).rightJustified(2, '0').toUpper());
        }
    }
    if (name.size() + qsizetype(sizeof(kSuffix) - 1) > kMaxNameBytes) {
        // A raw "~" never comes out of the encoding above, so this name is no other id's.
        name = cutEncoded(name, kKeptBytes) + '~'
               + QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex();
    }
    name.append(kSuffix);
    return QString::fromUtf8(name);
}

} // namespace services
