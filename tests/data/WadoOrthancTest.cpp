// WADO-RS against a real DICOMweb server: Orthanc with its DICOMweb plugin,
// started on 127.0.0.1 with a temporary configuration and storage.
#include "data/dicom/cache/Cache.h"
#include "data/dicom/cache/DiskCache.h"
#include "data/dicom/loaders/ImageLoaders.h"
#include "data/dicom/wadors/WadorsImageLoader.h"
#include "data/network/core/WadorsClient.h"
#include "data/network/core/WadorsFrameExtraction.h"
#include "tests/support/FutureWait.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <gdcmReader.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <optional>

using data::dicom::cache::ImageFrame;
using data::dicom::loaders::intentFromInt;
using testsupport::failureOf;
using testsupport::waitForFuture;

namespace {

// An empty result means the plugin was not found, and the test then skips instead of failing.
QString findOrthancPlugin()
{
    for (const char* path : {"/usr/share/orthanc/plugins/libOrthancDicomWeb.so", "/usr/lib/orthanc/libOrthancDicomWeb.so",
                             "/usr/lib/orthanc/libOrthancDicomWeb.so.1.7"}) {
        if (QFileInfo::exists(path)) return QString::fromLatin1(path);
    }
    // After the fixed paths, any versioned plugin file in /usr/lib/orthanc is accepted, taking the
    // first name the directory listing gives.
    const QStringList found = QDir("/usr/lib/orthanc").entryList({"libOrthancDicomWeb.so*"}, QDir::Files);
    return found.isEmpty() ? QString() : "/usr/lib/orthanc/" + found.first();
}

// Listening on port 0 makes the system choose a free loopback port. The probe closes when it goes
// out of scope, and 0 is returned when listening fails, which start reports as an error.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

struct HttpResult {
    // Stays 0 when the reply carries no HTTP status, as while polling a server that is not yet
    // listening.
    int status = 0;
    QByteArray body;
};

// One blocking request on this thread's event loop, bounded by the reply's own time-out.
HttpResult httpCall(QNetworkAccessManager& manager, const QString& method, const QUrl& url,
                    const QByteArray& body = QByteArray())
{
    QNetworkRequest request(url);
    // The 10-second transfer time-out ends the reply with an error, so the local loop cannot block
    // forever. The isFinished check covers replies that are already done before exec would run.
    request.setTransferTimeout(10000);
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/dicom");
    QNetworkReply* reply = manager.sendCustomRequest(request, method.toLatin1(), body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    HttpResult result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    // The status and body are already copied out, so the reply can be freed later by the event
    // loop.
    reply->deleteLater();
    return result;
}

// Orthanc in its own temporary folder, stopped by its process id when dropped.
class OrthancServer {
public:
    ~OrthancServer() { stop(); }

    // Writes a configuration into the temporary folder, with remote access, authentication and the
    // DICOM network service off, and storage and index in one folder. It then launches the server
    // and polls /system until it returns 200, for up to 60 seconds. On any failure it stores the
    // reason in *why, which must not be null, and returns false.
    bool start(const QString& plugin, QString* why)
    {
        port = freeLoopbackPort();
        if (!dir.isValid() || port == 0) {
            *why = "no temporary folder or free port";
            return false;
        }
        QJsonObject config{
            {"Name", "serevin-test"},
            {"HttpPort", int(port)},
            {"RemoteAccessAllowed", false},
            {"AuthenticationEnabled", false},
            {"DicomServerEnabled", false},
            {"StorageDirectory", dir.filePath("storage")},
            {"IndexDirectory", dir.filePath("storage")},
            {"Plugins", QJsonArray{plugin}},
            {"DicomWeb", QJsonObject{{"Enable", true}, {"Root", "/dicom-web/"}}},
        };
        QFile file(dir.filePath("orthanc.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(config).toJson()) < 0) {
            *why = "cannot write the configuration";
            return false;
        }
        file.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("/usr/sbin/Orthanc", {file.fileName()});
        if (!process.waitForStarted(10000)) {
            *why = "Orthanc did not start: " + process.errorString();
            return false;
        }
        // Poll until it answers over HTTP; between attempts wait for its log output.
        QDeadlineTimer deadline(60000);
        // Each round first checks whether the process has died, so an early exit is reported with
        // its merged output instead of waiting for the deadline.
        while (!deadline.hasExpired()) {
            if (process.state() != QProcess::Running) {
                *why = "Orthanc exited: " + QString::fromLocal8Bit(process.readAll());
                return false;
            }
            if (httpCall(manager, "GET", url("/system")).status == 200) return true;
            process.waitForReadyRead(200);
            // Output is collected across rounds so that a time-out message shows everything the
            // server printed.
            log += process.readAll();
        }
        *why = "Orthanc did not answer in time: " + QString::fromLocal8Bit(log);
        return false;
    }

    // Sends SIGTERM first so the server can shut down, and SIGKILL only after 15 seconds. A server
    // that is not running is left alone, so the destructor is harmless after an explicit stop.
    void stop()
    {
        if (process.state() == QProcess::NotRunning) return;
        const qint64 pid = process.processId();
        if (pid > 0) ::kill(pid_t(pid), SIGTERM);
        if (!process.waitForFinished(15000) && pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            process.waitForFinished(5000);
        }
    }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    // Public so that the test's own requests go through the same manager on this thread.
    QNetworkAccessManager manager;

private:
    QTemporaryDir dir;
    QProcess process;
    QByteArray log;
    quint16 port = 0;
};

// Reads a text element as Latin-1 with NULs removed and blanks trimmed, which suits UIDs in a URL.
// It returns an empty string when the element is empty or has no byte value.
QString textOf(const gdcm::DataSet& dataSet, uint16_t group, uint16_t element)
{
    const gdcm::DataElement& de = dataSet.GetDataElement(gdcm::Tag(group, element));
    if (de.IsEmpty() || !de.GetByteValue()) return QString();
    const gdcm::ByteValue* value = de.GetByteValue();
    return QString::fromLatin1(value->GetPointer(), int(value->GetLength())).remove(QChar('\0')).trimmed();
}

TEST(WadoOrthanc, FrameComesFromTheServerThenFromTheDiskCache)
{
    const QString plugin = findOrthancPlugin();
    if (!QFileInfo::exists("/usr/sbin/Orthanc") || plugin.isEmpty()) {
        GTEST_SKIP() << "Orthanc or its DICOMweb plugin is not installed";
    }
    const QString path = testsupport::pydicomFile("MR_small.dcm");
    if (path.isEmpty()) GTEST_SKIP() << "pydicom's MR_small.dcm is missing";

    gdcm::Reader reader;
    reader.SetFileName(path.toLocal8Bit().constData());
    ASSERT_TRUE(reader.Read());
    const gdcm::DataSet& dataSet = reader.GetFile().GetDataSet();
    // The pixel bytes stored in the file are the reference that both the fetched frame and the
    // disk-cache copy must match exactly.
    const gdcm::ByteValue* pixels = dataSet.GetDataElement(gdcm::Tag(0x7fe0, 0x0010)).GetByteValue();
    ASSERT_TRUE(pixels);
    const QByteArray expectedPixels(pixels->GetPointer(), qsizetype(pixels->GetLength()));
    // The header's transfer syntax UID is stripped of NUL padding and blanks so it can be compared
    // with the frame's transferSyntaxUid.
    const QString fileSyntax =
        QString::fromLatin1(gdcm::TransferSyntax::GetTSString(reader.GetFile().GetHeader().GetDataSetTransferSyntax()))
            .remove(QChar('\0')).trimmed();

    OrthancServer orthanc;
    QString why;
    ASSERT_TRUE(orthanc.start(plugin, &why)) << why.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const HttpResult upload = httpCall(orthanc.manager, "POST", orthanc.url("/instances"), file.readAll());
    ASSERT_EQ(upload.status, 200) << upload.body.toStdString();

    // Frames are numbered from 1, and the path is built from the Study, Series and SOP Instance
    // UIDs of the uploaded file.
    const QString frameUrl = orthanc.url(QStringLiteral("/dicom-web/studies/%1/series/%2/instances/%3/frames/1")
                                             .arg(textOf(dataSet, 0x0020, 0x000d), textOf(dataSet, 0x0020, 0x000e),
                                                  textOf(dataSet, 0x0008, 0x0018)))
                                 .toString();
    const QString imageId = "wadors:" + frameUrl;

    // Both caches are cleared so that the first load must go to the server. The default loaders
    // are registered before the wadors loader, so that wadors: ids are served by the WADO-RS
    // loader.
    data::dicom::cache::DiskCache::instance()->purge();
    data::dicom::cache::Cache::instance()->purgeCache();
    data::dicom::loaders::loadAndCacheImage(QString(), intentFromInt(0)); // registers the default loaders
    data::dicom::loaders::registerImageLoader("wadors", data::dicom::wadors::createWadorsImageLoader());

    auto fetched = data::dicom::loaders::loadAndCacheImage(imageId, intentFromInt(3));
    ASSERT_TRUE(waitForFuture(fetched, 30000));
    ASSERT_EQ(failureOf(fetched), QString());
    const ImageFrame frame = fetched.result();
    EXPECT_EQ(frame.imageId, imageId);
    EXPECT_EQ(frame.pixelData, expectedPixels);
    EXPECT_EQ(frame.transferSyntaxUid, fileSyntax);

    // The server's own declaration of the frame's transfer syntax.
    QNetworkRequest probe{QUrl(frameUrl)};
    probe.setRawHeader("Accept", data::network::core::WadorsClient::kAcceptHeader);
    QNetworkReply* reply = orthanc.manager.get(probe);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    EXPECT_EQ(data::network::core::transferSyntaxFromContentType(
                  reply->header(QNetworkRequest::ContentTypeHeader).toString()),
              frame.transferSyntaxUid);
    reply->deleteLater();

    // The first load must also have written the frame to the disk cache.
    const auto onDisk = data::dicom::cache::DiskCache::instance()->getImage(imageId);
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->pixelData, expectedPixels);
    EXPECT_EQ(onDisk->transferSyntaxUid, fileSyntax);

    // With the server stopped and the memory cache purged, only the disk cache can answer, and
    // isFinished is asserted with no wait.
    orthanc.stop();
    data::dicom::cache::Cache::instance()->purgeCache();

    // Without the server and the memory cache the frame is answered from disk at once...
    auto fromDisk = data::dicom::loaders::loadAndCacheImage(imageId, intentFromInt(3));
    ASSERT_TRUE(fromDisk.isFinished());
    ASSERT_EQ(failureOf(fromDisk), QString());
    EXPECT_EQ(fromDisk.result().pixelData, expectedPixels);
    // ...while a load that bypasses the caches can no longer reach it.
    auto direct = data::dicom::loaders::loadImage(imageId, intentFromInt(3));
    ASSERT_TRUE(waitForFuture(direct, 30000));
    // The bypassing load must fail with the loader's request-failure message prefix, showing the
    // server is really gone.
    EXPECT_TRUE(failureOf(direct).startsWith("请求影像失败: ")) << failureOf(direct).toStdString();
}

} // namespace
