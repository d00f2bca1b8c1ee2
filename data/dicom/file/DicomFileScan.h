#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace data::dicom::file {

// A file that is not DICOM, or whose structure cannot be followed within its own size.
class DicomStructureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that does not begin as DICOM does: no preamble, no file meta group, no data set element.
class NotDicomError : public DicomStructureError {
public:
    using DicomStructureError::DicomStructureError;
};

struct ScannedFragment {
    quint64 offset = 0; // of the fragment's value in the scanned bytes
    quint64 length = 0;
};

// Where the top-level Pixel Data (7FE0,0010) value lies.
struct ScannedPixelData {
    bool present = false;
    bool encapsulated = false;
    QByteArray vr;       // "OB", "OW" or empty when the data set is implicit
    quint64 offset = 0;  // native value
    quint64 length = 0;
    QList<quint32> offsetTable; // basic offset table of encapsulated data
    QList<ScannedFragment> fragments;
};

struct FileLayout {
    QString transferSyntaxUid; // of the file meta information; empty when there is none
    bool bigEndian = false;
    bool deflated = false;
    qint64 fileSize = 0;
    quint64 metaBegin = 0;     // the file meta group (empty range when there is none)
    quint64 dataSetBegin = 0;
    // Where the top-level Pixel Data element (its tag) begins and where it ends; both the file
    // size when there is none, or when the data set is deflated.
    quint64 pixelElementBegin = 0;
    quint64 pixelElementEnd = 0;
    // Bytes of the data set after the top-level Pixel Data element (of the inflated data set when
    // it is deflated); the walk does not look at them.
    quint64 bytesAfterPixelData = 0;
    // Announced explicit VR, but every top-level element was written implicit.
    bool implicitDespiteMeta = false;
    ScannedPixelData pixelData;
    // The inflated data set of a deflated file; pixel offsets then refer to it.
    QByteArray inflated;
};

// Walks the elements of a DICOM file up to the end of its top-level Pixel Data (what follows is
// not needed to check or show the image) without reading values: each declared length must fit
// inside its item, sequence and the file, sequences may nest at most 32 deep, and a deflated
// data set may inflate to 256 times its size (at least 64 MiB, at most 1 GiB). No value but the
// pixel data may declare more than 256 MiB, the elements in front of the pixel data may not take
// more than 256 MiB together, and encapsulated pixel data holds at most 1,048,576 fragments.
// Throws DicomStructureError with the reason otherwise (NotDicomError when the file is no DICOM).
FileLayout scanDicomFile(const QString& path);

// The same walk over bytes in memory (a whole file, preamble optional).
FileLayout scanDicomBytes(const QByteArray& bytes);

} // namespace data::dicom::file
