/*
 * Gives a reader a seekable std::istream over only the first `size` bytes of a file, using
 * positioned reads so the descriptor's own offset is never moved. FilePrefixStream opens the file
 * and hands the descriptor to FilePrefixBuffer, which keeps one 64 KiB chunk whose file offset is
 * start_. The read position is always start_ plus the get pointer's distance into the chunk. Small
 * reads refill the chunk, large reads skip it, and seeks inside the chunk only move the get
 * pointer.
 */
#include "data/dicom/file/FilePrefixStream.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data::dicom::file {
namespace {

constexpr std::size_t kChunkBytes = std::size_t(1) << 16;

int openAtLeast(const QString& path, quint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    // Directories, devices and files shorter than the prefix are refused, so the prefix exists in
    // full when the stream opens.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || quint64(status.st_size) < size) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A failed open gives size 0, so every fill finds nothing left and the stream reports end of file
// without reading from fd -1.
FilePrefixBuffer::FilePrefixBuffer(int fd, quint64 size) : fd_(fd), size_(fd >= 0 ? size : 0), buffer_(kChunkBytes)
{
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

bool FilePrefixBuffer::fill(quint64 at)
{
    start_ = at;
    // The chunk is emptied first, so a failed or short read leaves no stale bytes under the new
    // start_.
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    if (at >= size_) return false;
    // The read is at most one chunk and never goes past the prefix: with size_ 100000 and at
    // 65536, want is 34464.
    const std::size_t want = std::size_t(std::min<quint64>(buffer_.size(), size_ - at));
    ssize_t got = 0;
    do {
        got = ::pread(fd_, buffer_.data(), want, off_t(at));
    } while (got < 0 && errno == EINTR);
    // A read error and an early end of file both count as nothing left.
    if (got <= 0) return false;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return true;
}

FilePrefixBuffer::int_type FilePrefixBuffer::underflow()
{
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    return fill(position()) ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

FilePrefixBuffer::int_type FilePrefixBuffer::pbackfail(int_type c)
{
    // Only a byte the stream really holds can go back (the buffer began right after it).
    const quint64 at = position();
    // Refilling from the byte before the current position makes that byte the get pointer's.
    if (at == 0 || !fill(at - 1)) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()) && !traits_type::eq(traits_type::to_char_type(c), *gptr())) {
        // A putback of a different byte restores the chunk at the old position.
        fill(at);
        return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
}

std::streamsize FilePrefixBuffer::xsgetn(char* out, std::streamsize count)
{
    if (count <= 0) return 0;
    const std::streamsize buffered = std::min<std::streamsize>(count, egptr() - gptr());
    std::memcpy(out, gptr(), std::size_t(buffered));
    // The cast to int holds because buffered is at most one chunk.
    gbump(int(buffered));
    if (buffered == count) return count;
    // The rest goes straight from the file to the reader.
    std::streamsize done = buffered;
    quint64 at = position();
    while (done < count && at < size_) {
        const std::size_t want = std::size_t(std::min<quint64>(quint64(count - done), size_ - at));
        const ssize_t got = ::pread(fd_, out + done, want, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
        at += quint64(got);
    }
    // The buffer is left empty at the position where the direct reads stopped, so the next read
    // refills from there.
    start_ = at;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return done;
}

FilePrefixBuffer::pos_type FilePrefixBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                     std::ios_base::openmode which)
{
    const off_type base = direction == std::ios_base::beg   ? 0
                          : direction == std::ios_base::cur ? off_type(position())
                                                            : off_type(size_);
    const off_type target = base + offset;
    // Only input seeks inside [0, size_] succeed, and a seek to size_ then reads end of file.
    if (!(which & std::ios_base::in) || target < 0 || quint64(target) > size_) return pos_type(off_type(-1));
    const quint64 at = quint64(target);
    // A target inside the buffered chunk, its end included, keeps the chunk.
    if (at >= start_ && at <= start_ + quint64(egptr() - eback())) {
        setg(eback(), eback() + (at - start_), egptr());
    } else {
        start_ = at;
        setg(buffer_.data(), buffer_.data(), buffer_.data());
    }
    return pos_type(target);
}

FilePrefixBuffer::pos_type FilePrefixBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

FilePrefixStream::FilePrefixStream(const QString& path, quint64 size)
    : fd_(openAtLeast(path, size)), buffer_(fd_, size), stream_(&buffer_)
{
    // The badbit makes the reader's first check fail.
    if (fd_ < 0) stream_.setstate(std::ios_base::badbit);
}

FilePrefixStream::~FilePrefixStream()
{
    if (fd_ >= 0) ::close(fd_);
}

} // namespace data::dicom::file
