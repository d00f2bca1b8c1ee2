#include "data/dicom/file/RecentFileBytes.h"

#include "data/dicom/file/FileStamp.h"

#include <QByteArray>
#include <QFile>
#include <QThreadStorage>

namespace data::dicom::file {
namespace {

struct Recent {
    QString path;
    QByteArray buffer; // shared only with slices of the file it holds
    FileBytes bytes;
};

// Not a thread_local: registering its destructor takes the dynamic loader's lock, which a
// library being loaded on another thread (the OpenGL driver at launch) holds for a long time.
Recent& recent()
{
    static QThreadStorage<Recent> instances;
    return instances.localData();
}

} // namespace

FileBytes readWholeFile(const QString& path)
{
    Recent& r = recent();
    r.path.clear();
    r.bytes = FileBytes{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 size = file.size();
    if (size <= 0 || size > kWholeFileReadLimit) return {};
    // The stamp is taken before reading: a file written meanwhile no longer matches it.
    const qint64 modifiedMs = fileStamp(path).modifiedMs;
    // A buffer that slices of the last file still share is left to them.
    if (!r.buffer.isDetached() || r.buffer.capacity() < size) r.buffer = QByteArray(qsizetype(size), Qt::Uninitialized);
    else r.buffer.resize(qsizetype(size));
    if (file.read(r.buffer.data(), size) != size) return {};
    r.path = path;
    r.bytes = FileBytes{r.buffer.constData(), size, modifiedMs};
    return r.bytes;
}

FileBytes recentFileBytes(const QString& path, qint64 size, qint64 modifiedMs)
{
    const Recent& r = recent();
    if (!r.bytes.data || r.path != path || r.bytes.size != size || r.bytes.modifiedMs != modifiedMs) return {};
    return r.bytes;
}

QByteArray recentFileSlice(const QString& path, qint64 size, qint64 modifiedMs, quint64 at, quint64 count)
{
    Recent& r = recent();
    if (!recentFileBytes(path, size, modifiedMs).data || at > quint64(size) || count > quint64(size) - at) return {};
    // A small part is copied: a shared slice keeps the whole file alive, and a cache that holds
    // it counts only the slice.
    if (count < quint64(size) / 2) return QByteArray(r.buffer.constData() + at, qsizetype(count));
    QByteArray slice = r.buffer; // shares the buffer
    QByteArray::DataPointer& d = slice.data_ptr();
    d.setBegin(d.data() + at);
    d.size = qsizetype(count);
    return slice;
}

} // namespace data::dicom::file
