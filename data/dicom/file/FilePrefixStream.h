#pragma once

#include <QString>
#include <QtGlobal>

#include <istream>
#include <streambuf>
#include <vector>

namespace data::dicom::file {

// The first bytes of a file as a seekable input stream, for a reader (GDCM's) that should see
// the file end there: nothing beyond them is read. Reads go to the file as they are asked for
// (large reads straight into the reader's memory), so nothing is mapped or held but one chunk.
class FilePrefixBuffer : public std::streambuf {
public:
    FilePrefixBuffer(int fd, quint64 size);

protected:
    int_type underflow() override;
    int_type pbackfail(int_type c) override;
    std::streamsize xsgetn(char* out, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    quint64 position() const { return start_ + quint64(gptr() - eback()); }
    // Reads the chunk that begins at `at`; false (with nothing buffered) when nothing is left there.
    bool fill(quint64 at);

    int fd_;
    quint64 size_;
    quint64 start_ = 0; // file offset of the buffer's first byte
    std::vector<char> buffer_;
};

// Opens the file and streams its first `size` bytes; not open when the file cannot be opened or
// holds fewer bytes now.
class FilePrefixStream {
public:
    FilePrefixStream(const QString& path, quint64 size);
    ~FilePrefixStream();
    FilePrefixStream(const FilePrefixStream&) = delete;
    FilePrefixStream& operator=(const FilePrefixStream&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::istream& stream() { return stream_; }

private:
    int fd_ = -1;
    FilePrefixBuffer buffer_;
    std::istream stream_;
};

} // namespace data::dicom::file
