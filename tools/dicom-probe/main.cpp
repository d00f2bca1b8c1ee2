// serevin-dicom-probe: reads DICOM candidates with GDCM on behalf of the viewer.
//
// Each line of standard input is one percent-encoded UTF-8 path. For each, one line is
// written to standard output: its 0-based line number, a blank and "ok" when GDCM reads the
// file as an image and its identifying elements can be taken as text, "fail" otherwise.
// Anything the libraries print goes to standard error, so the answers stay in step. When
// GDCM aborts on a file, this process dies and the viewer counts that file as failed and
// starts a new probe for the rest.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmImageReader.h>
#include <gdcmStringFilter.h>
#include <gdcmTag.h>
#include <gdcmTransferSyntax.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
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

bool probeFile(const QString& path)
{
    const QByteArray fileName = QFileInfo(path).absoluteFilePath().toUtf8();
    gdcm::ImageReader reader;
    reader.SetFileName(fileName.constData());
    if (!reader.Read()) {
        return false;
    }
    const gdcm::File& file = reader.GetFile();
    const gdcm::DataSet& dataSet = file.GetDataSet();
    (void)gdcm::TransferSyntax::GetTSString(file.GetHeader().GetDataSetTransferSyntax());

    gdcm::StringFilter filter;
    filter.SetFile(file);
    for (const gdcm::Tag& tag : kIdentifyingTags) {
        if (dataSet.FindDataElement(tag)) {
            (void)filter.ToString(tag);
        }
    }
    return true;
}

} // namespace

int main()
{
    // A GDCM assertion aborts this process on purpose; no core file is wanted for it.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Answers get a descriptor of their own; whatever else writes to stdout lands on stderr.
    std::fflush(stdout);
    const int answerFd = dup(STDOUT_FILENO);
    FILE* answers = answerFd >= 0 ? fdopen(answerFd, "w") : nullptr;
    if (!answers || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        return 2;
    }
    std::ios::sync_with_stdio(false);

    std::string line;
    for (unsigned long number = 0; std::getline(std::cin, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray::fromStdString(line)));
        bool ok = false;
        if (!path.isEmpty()) {
            try {
                ok = probeFile(path);
            } catch (...) {
                ok = false;
            }
        }
        std::fprintf(answers, "%lu %s\n", number, ok ? "ok" : "fail");
        std::fflush(answers);
    }
    return 0;
}
