// The first bytes of a file as a stream: it reads, seeks and steps back as a stream of the same
// bytes in memory does, across its chunks, and ends where those bytes end.
#include "data/dicom/file/FilePrefixStream.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <sstream>
#include <string>

namespace {

using Step = std::function<std::string(std::istream&)>;

Step readBytes(std::streamsize count)
{
    return [count](std::istream& stream) {
        // The result is cut to gcount, so a short read at the end compares by what was actually
        // read.
        std::string out(std::size_t(count), '\0');
        stream.read(out.data(), count);
        out.resize(std::size_t(stream.gcount()));
        return out;
    };
}

Step seek(std::streamoff offset, std::ios_base::seekdir direction)
{
    return [=](std::istream& stream) {
        stream.seekg(offset, direction);
        return std::string();
    };
}

// unget steps back one byte, and peek shows the byte now current without consuming it.
std::string stepBack(std::istream& stream)
{
    stream.unget();
    return std::string(1, char(stream.peek()));
}

std::string getByte(std::istream& stream)
{
    const int byte = stream.get();
    // End of stream is reported as the text "eof", so it cannot be confused with a byte.
    return byte == std::char_traits<char>::eof() ? std::string("eof") : std::string(1, char(byte));
}

std::string clearState(std::istream& stream)
{
    stream.clear();
    return std::string();
}

} // namespace

TEST(FilePrefixStream, ReadsAsTheSameBytesInMemoryAndEndsWhereTheyEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bytes"));
    QByteArray bytes(200000, Qt::Uninitialized);
    // The pattern mixes i/251 into i*7, so it does not repeat at any power-of-two stride and a
    // misplaced chunk shows up.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // More than two chunks of 64 KiB, and fewer bytes than the file holds.
    constexpr qsizetype kPrefix = 150001;
    std::istringstream reference(bytes.left(kPrefix).toStdString());
    data::dicom::file::FilePrefixStream prefix(path, kPrefix);
    ASSERT_TRUE(prefix.isOpen());

    const struct {
        const char* name;
        Step step;
    } steps[] = {
        {"a few bytes", readBytes(10)},
        {"four back from where it stands", seek(-4, std::ios_base::cur)},
        {"a read across the first chunk's end", readBytes(70000)},
        {"one back from a read that went past the buffer", stepBack},
        {"a few more", readBytes(3)},
        {"back into the first chunk", seek(65530, std::ios_base::beg)},
        {"a byte, which fills the buffer from there", getByte},
        {"a read from the buffer", readBytes(12)},
        {"one back inside the buffer", stepBack},
        {"ten before the end", seek(-10, std::ios_base::end)},
        {"a read past the end", readBytes(100)},
        {"cleared", clearState},
        {"beyond the end", seek(1, std::ios_base::end)},
        {"cleared again", clearState},
        {"the start", seek(0, std::ios_base::beg)},
        {"everything", readBytes(kPrefix + 1)},
        {"cleared at the end", clearState},
        {"a byte at the end", getByte},
    };
    std::istream& stream = prefix.stream();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Each step runs on both streams, comparing the returned text and the state flags.
        // Positions are compared only when the stream has not failed, since tellg then returns -1.
        EXPECT_EQ(s.step(stream), s.step(reference));
        EXPECT_EQ(stream.rdstate(), reference.rdstate());
        if (!stream.fail()) {
            EXPECT_EQ(stream.tellg(), reference.tellg());
        }
    }

    // A file that holds fewer bytes than asked for is not streamed.
    data::dicom::file::FilePrefixStream tooShort(path, quint64(bytes.size()) + 1);
    EXPECT_FALSE(tooShort.isOpen());
    EXPECT_TRUE(tooShort.stream().fail());
}
