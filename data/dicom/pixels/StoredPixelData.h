#pragma once

#include "data/dicom/file/DicomFileScan.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace data::dicom::pixels {

struct PixelDescription;
struct FrameFragmentIndex;

// Where a file's stored Pixel Data lies. Values are read from the file when a frame is asked
// for; only a deflated file keeps its (inflated) pixel value in memory.
struct StoredPixelData {
    bool present = false;
    bool encapsulated = false;
    bool bigEndian = false;
    QByteArray vr;              // "OB", "OW" or empty (implicit VR)
    QString filePath;           // the bytes lie here, unless held in memory
    QByteArray memory;          // deflated files: the value (native) or the fragments back to back
    qint64 fileSize = 0;        // of the file the offsets were taken from
    qint64 modifiedMs = 0;
    quint64 offset = 0;         // native value
    quint64 length = 0;
    QList<quint32> offsetTable; // basic offset table
    QList<file::ScannedFragment> fragments;
    // Which fragments make up each frame, worked out once and shared by copies.
    std::shared_ptr<FrameFragmentIndex> frameIndex;

    // From a scan of the file at path.
    static StoredPixelData fromLayout(const file::FileLayout& layout, const QString& path);

    // Whether the file now differs in size or modification time from when it was scanned.
    bool changedOnDisk() const;
    // Bytes held in memory (counted by the decoded-file cache).
    qint64 memoryBytes() const { return memory.size(); }
    // Reads stored bytes; throws PixelDataError when the file changed or is shorter.
    QByteArray read(quint64 at, quint64 count) const;
};

// Frames the stored data holds for the description: native from its length, encapsulated from
// its fragments. Checks the description first. Throws PixelDataError when the data holds fewer
// frames than Number of Frames says, or nothing at all, or when its declared length is absurd
// for them: native data more than twice what they need and over 64 MiB beyond it, codestreams
// more than twice their decoded size plus 64 MiB.
void checkStoredFrames(const StoredPixelData& stored, const PixelDescription& description);

// The stored bytes of one frame (0-based): native samples byte-aligned (1-bit frames shifted
// to start at bit 0), or the frame's fragments back to back; a frame's codestream of an absurd
// length for its decoded size is refused before it is read. Call checkStoredFrames first.
QByteArray readStoredFrame(const StoredPixelData& stored, const PixelDescription& description, qint64 frameIndex,
                           const QString& transferSyntaxUid);

} // namespace data::dicom::pixels
