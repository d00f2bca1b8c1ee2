#pragma once

#include "data/dicom/cache/ImageFrame.h"

class QThreadPool;

namespace data::dicom::wadouri {

// The pool that reads frames from files and decodes them. Its tasks wait for no other work (a
// read of a file that another thread is reading waits for that running read). It is not the
// global pool, whose threads Qt's painting borrows while the GUI thread waits: a series being
// decoded never holds up a paint.
QThreadPool* frameReadPool();

// The loader of "wadouri:" ids: reads the id's frame as it is stored in the file (native
// samples or the frame's codestream), on the frame read pool, after checking that the
// stored pixel data holds what the header describes. The frame carries the file's transfer
// syntax; frame decoding decompresses it. Never returns null, never throws.
cache::ImageLoader createFileImageLoader();

// What that loader's task does, on the calling thread: the id's frame as stored, or the
// loader's failure as std::runtime_error.
cache::ImageFrame readFileFrame(const QString& imageId);

// Reads the tags of the id's file (not its pixels) into the metadata store, on the calling
// thread; throws std::runtime_error when the file cannot be read.
void readFileMetadata(const QString& imageId);

// Reads the tags of the ids' files into the metadata store: on the calling thread, helped by
// tasks on a pool of tag reads that never wait for other work, so it may be called from a task
// of any pool. Throws the failure of the first file that cannot be read.
void readFilesMetadata(const QList<QString>& imageIds);

// Transfer syntax of frames cut from a deflated file (its data set was inflated on reading).
extern const QString kDecodedFrameTransferSyntaxUid;

} // namespace data::dicom::wadouri
