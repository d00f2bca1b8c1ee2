// serevin-dicom-probe: reads and decodes DICOM candidates on behalf of the viewer.
//
// Each line of standard input is one percent-encoded UTF-8 path. For each, one answer line is
// written to standard output: its 0-based line number, a blank and "ok" when the file passed,
// or "fail", a blank and the percent-encoded reason. While a large file is being decoded,
// "<number> busy" lines show that work goes on. A file passes when the viewer's own loader reads
// it and every frame through the viewer's own decoding and display checks (so a refused file
// carries the reason the viewer would give), GDCM reads it as an image, and its identifying
// elements can be taken as text. Nothing after the pixel data is read: GDCM is given the file only
// up to the end of its pixel data, and a file with more than 256 MiB after it fails (the import
// would store them for nothing). Anything the libraries print goes to standard error, so the
// answers stay in step. When GDCM aborts on a file, or the address-space limit
// ("--memory-limit-mib N", 4096 by default) is reached, this process dies and the viewer counts
// that file as failed, with the signal and the last line written to standard error after
// "serevin-dicom-probe: file <number>" (written there before each file), and starts a new probe
// for the rest.
#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/file/DicomFileScan.h"
#include "data/dicom/file/FilePrefixStream.h"
#include "data/dicom/loaders/FileImageLoader.h"
#include "data/dicom/pixels/DisplayFrame.h"
#include "data/dicom/pixels/PixelDescription.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>

#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmImageReader.h>
#include <gdcmStringFilter.h>
#include <gdcmTag.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// The elements the import reads as text or numbers after the probe passed.
const gdcm::Tag kIdentifyingTags[] = {
    gdcm::Tag(0x0020, 0x000D), gdcm::Tag(0x0010, 0x0010), gdcm::Tag(0x0010, 0x0020),
    gdcm::Tag(0x0008, 0x1030), gdcm::Tag(0x0008, 0x0020), gdcm::Tag(0x0008, 0x0030),
    gdcm::Tag(0x0020, 0x000E), gdcm::Tag(0x0020, 0x0052), gdcm::Tag(0x0008, 0x0060),
    gdcm::Tag(0x0020, 0x0011), gdcm::Tag(0x0008, 0x103E), gdcm::Tag(0x0008, 0x0021),
    gdcm::Tag(0x0008, 0x0031), gdcm::Tag(0x0008, 0x0016), gdcm::Tag(0x0008, 0x0018),
    gdcm::Tag(0x0020, 0x0013), gdcm::Tag(0x0028, 0x0008),
};

constexpr qint64 kBusyIntervalMs = 1000;
// What a file may hold after its pixel data (padding, signatures): the import stores it whole.
constexpr quint64 kMaxBytesAfterPixelData = quint64(256) << 20;
// Written to standard error, with the line number, before each file is read.
constexpr const char* kFileMarker = "serevin-dicom-probe: file";

class Answers {
public:
    explicit Answers(FILE* out) : out_(out) {}
    void write(unsigned long number, const char* text)
    {
        std::fprintf(out_, "%lu %s\n", number, text);
        std::fflush(out_);
    }

private:
    FILE* out_;
};

// Tells the viewer, at most once a second, that a long file is still being worked on.
class Busy {
public:
    Busy(Answers& answers, unsigned long number) : answers_(answers), number_(number) { timer_.start(); }
    void tick()
    {
        if (timer_.elapsed() < kBusyIntervalMs) return;
        answers_.write(number_, "busy");
        timer_.restart();
    }

private:
    Answers& answers_;
    unsigned long number_;
    QElapsedTimer timer_;
};

// Whatever the viewer's caches took in for one file is dropped again when it is done.
class ViewerCachesReset {
public:
    ~ViewerCachesReset()
    {
        data::dicom::MetaDataManager::instance().purge();
        data::dicom::wadouri::DataSetCacheManager::instance().purge();
    }
};

// Reads and shows every frame of the file as the viewer does, without drawing it.
void decodeAsTheViewer(const QString& absolutePath, Busy& busy)
{
    namespace wadouri = data::dicom::wadouri;
    const ViewerCachesReset reset;
    qint64 frames = 1;
    for (qint64 frame = 1; frame <= frames; ++frame) {
        const QString imageId = wadouri::buildFileImageId(absolutePath, int(frame));
        const data::dicom::cache::ImageFrame raw = wadouri::readFileFrame(imageId);
        const auto dataSet = data::dicom::MetaDataManager::instance().get(imageId);
        if (!dataSet) throw std::runtime_error("未找到元数据");
        if (frame == 1) {
            frames = data::dicom::pixels::readPixelDescription(*dataSet).numberOfFrames;
            // Image ids number frames as int; the import refuses more for the same reason.
            if (frames > std::numeric_limits<int>::max()) throw std::runtime_error("帧数过多");
        }
        data::dicom::pixels::decodeDisplayFrame(*dataSet, raw);
        busy.tick();
    }
}

// The reason the file fails, or an empty text when it passes.
QString probeFile(const QString& path, Busy& busy)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The viewer's reading first: it checks the declared lengths before it reads anything, so
    // GDCM below never reads a file whose sizes are absurd.
    decodeAsTheViewer(absolute, busy);

    const data::dicom::file::FileLayout layout = data::dicom::file::scanDicomFile(absolute);
    if (layout.bytesAfterPixelData > kMaxBytesAfterPixelData) {
        return QStringLiteral("像素数据之后还有 %1 字节，超过上限 %2 字节")
            .arg(layout.bytesAfterPixelData)
            .arg(kMaxBytesAfterPixelData);
    }
    // GDCM reads the image from the file's first byte to the end of its pixel data.
    data::dicom::file::FilePrefixStream image(absolute, layout.pixelElementEnd);
    if (!image.isOpen()) return QStringLiteral("无法读取文件");
    gdcm::ImageReader reader;
    reader.SetStream(image.stream());
    if (!reader.Read()) return QStringLiteral("GDCM 无法将文件读作图像");

    const gdcm::File& file = reader.GetFile();
    gdcm::StringFilter filter;
    filter.SetFile(file);
    for (const gdcm::Tag& tag : kIdentifyingTags) {
        if (file.GetDataSet().FindDataElement(tag)) (void)filter.ToString(tag);
    }
    return QString();
}

rlim_t memoryLimitBytes(int argc, char** argv)
{
    unsigned long mebibytes = 4096;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-limit-mib") == 0) mebibytes = std::strtoul(argv[i + 1], nullptr, 10);
    }
    return rlim_t(std::max(64ul, mebibytes)) * 1024 * 1024;
}

} // namespace

int main(int argc, char** argv)
{
    // A GDCM assertion aborts this process on purpose; no core file is wanted for it.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // A file that makes a library allocate without bound ends this process, not the machine.
    const rlim_t limit = memoryLimitBytes(argc, argv);
    rlimit addressSpace{limit, limit};
    setrlimit(RLIMIT_AS, &addressSpace);
    // Answers get a descriptor of their own; whatever else writes to stdout lands on stderr.
    std::fflush(stdout);
    const int answerFd = dup(STDOUT_FILENO);
    FILE* answerFile = answerFd >= 0 ? fdopen(answerFd, "w") : nullptr;
    if (!answerFile || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        return 2;
    }
    std::ios::sync_with_stdio(false);
    Answers answers(answerFile);

    std::string line;
    for (unsigned long number = 0; std::getline(std::cin, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray::fromStdString(line)));
        QString reason = QStringLiteral("路径为空");
        // Marks where this file's messages begin, so a death is told with its own last line.
        std::fprintf(stderr, "%s %lu\n", kFileMarker, number);
        std::fflush(stderr);
        if (!path.isEmpty()) {
            Busy busy(answers, number);
            try {
                reason = probeFile(path, busy);
            } catch (const std::bad_alloc&) {
                reason = QStringLiteral("内存不足");
            } catch (const std::exception& error) {
                reason = QString::fromUtf8(error.what());
            } catch (...) {
                reason = QStringLiteral("未知错误");
            }
        }
        const QByteArray text =
            reason.isEmpty() ? QByteArray("ok") : QByteArray("fail ") + reason.toUtf8().toPercentEncoding();
        answers.write(number, text.constData());
    }
    return 0;
}
