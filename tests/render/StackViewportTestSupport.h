#pragma once

// Shared pieces of the stack viewport tests: synthetic images put straight into the image
// cache, a loader scheme whose loads the test completes by hand, an event recorder and a
// shown viewport.
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/cache/Cache.h"
#include "data/dicom/loaders/ImageLoaders.h"
#include "render/cache/IImageCache.h"
#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/events/RenderEvents.h"
#include "tests/support/FutureWait.h"
#include "tests/render/DicomTestDataSets.h"
#include "tests/render/ScreenGrabSupport.h"
#include "tests/render/TestViewport.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QMap>
#include <QPromise>
#include <QStringList>
#include <QUuid>

#include <vtkImageData.h>
#include <vtkMatrix3x3.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace stacktest {

using render::cache::IImage;
using render::core::StackViewport;

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

// A unique id so that process-wide caches never answer from an earlier test.
inline QString uniqueId(const QString& scheme, const QString& name)
{
    return scheme + QStringLiteral(":") + name + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::Id128);
}

// A columns x rows float image whose samples rise along x, with the given window.
inline IImage syntheticImage(const QString& id, int columns = 8, int rows = 6, double spacing = 1.0,
                             double windowWidth = 400.0, double windowCenter = 40.0, bool invert = false)
{
    IImage image;
    image.imageId = id;
    image.imageData = vtkSmartPointer<vtkImageData>::New();
    image.imageData->SetDimensions(columns, rows, 1);
    image.imageData->SetSpacing(spacing, spacing, 1.0);
    image.imageData->AllocateScalars(VTK_FLOAT, 1);
    auto* samples = static_cast<float*>(image.imageData->GetScalarPointer());
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) samples[y * columns + x] = float(x * 100 - 200);
    }
    image.windowWidth = windowWidth;
    image.windowCenter = windowCenter;
    image.invert = invert;
    image.sizeInBytes = qint64(columns) * rows * 4;
    image.preScale.enabled = true;
    return image;
}

// Puts n synthetic images into the image cache and returns their ids.
inline QList<QString> cachedStack(int n, int columns = 8, int rows = 6)
{
    QList<QString> ids;
    for (int i = 0; i < n; ++i) {
        const QString id = uniqueId(QStringLiteral("cached"), QString::number(i));
        render::cache::IImageCache::instance()->putImage(syntheticImage(id, columns, rows));
        ids.append(id);
    }
    return ids;
}

inline QString fileId(const QString& name, int frame = 1)
{
    return data::dicom::wadouri::buildFileImageId(testsupport::pydicomFile(name), frame);
}

// Loads of the "manual:" scheme wait until the test delivers or fails them; each decodes
// to a 4 x 4 16-bit image whose samples all equal the delivered value.
class ManualLoads {
public:
    ManualLoads()
    {
        data::dicom::loaders::loadAndCacheImage(QString(), data::dicom::loaders::intentFromInt(0));
        current() = this;
        data::dicom::loaders::registerImageLoader(
            QStringLiteral("manual"), [](const QString& id, data::dicom::loaders::ImageRequestIntent) {
                data::dicom::MetaDataManager::instance().add(id, testdata::imageDataSet(4, 4, 16, 0));
                auto promise = std::make_shared<QPromise<data::dicom::cache::ImageFrame>>();
                promise->start();
                if (ManualLoads* loads = current()) {
                    loads->promises_.insert(id, promise);
                    loads->startOrder_.append(id);
                }
                auto object = std::make_shared<data::dicom::cache::ImageLoadObject>();
                object->future = promise->future();
                return object;
            });
    }

    // Completes every load still waiting so the process-wide queue is idle afterwards.
    ~ManualLoads()
    {
        for (int guard = 0; guard < 200; ++guard) {
            testsupport::drainEvents();
            if (promises_.isEmpty()) break;
            const QString first = promises_.firstKey(); // a copy: deliver erases the key
            deliver(first, 0);
        }
        testsupport::drainEvents();
        current() = nullptr;
    }

    bool isStarted(const QString& id) const { return promises_.contains(id); }
    // Ids in the order their loads were started.
    const QList<QString>& startOrder() const { return startOrder_; }

    bool waitStarted(const QString& id) { return waitUntil([&] { return promises_.contains(id); }); }

    void deliver(const QString& id, int value)
    {
        auto promise = promises_.take(id);
        if (!promise) return;
        promise->addResult(data::dicom::cache::ImageFrame{
            id, testdata::samples16({value, value, value, value, value, value, value, value, value, value, value, value,
                                     value, value, value, value}),
            QStringLiteral("1.2.840.10008.1.2.1")});
        promise->finish();
    }

    void fail(const QString& id, const char* message)
    {
        auto promise = promises_.take(id);
        if (!promise) return;
        promise->setException(std::make_exception_ptr(std::runtime_error(message)));
        promise->finish();
    }

private:
    static ManualLoads*& current()
    {
        static ManualLoads* loads = nullptr;
        return loads;
    }

    QMap<QString, std::shared_ptr<QPromise<data::dicom::cache::ImageFrame>>> promises_;
    QList<QString> startOrder_;
};

// Records the image events of one viewport's own target, in order.
class EventLog {
public:
    explicit EventLog(render::events::RenderEventTarget& target)
    {
        using namespace render::events;
        subscriptions_.push_back(target.addEventListener<PreStackNewImageEvent>(
            [this](const PreStackNewImageEvent& e) { entries.append(QStringLiteral("pre:%1").arg(e.imageIdIndex)); }));
        subscriptions_.push_back(target.addEventListener<VoiModifiedEvent>([this](const VoiModifiedEvent& e) {
            voiEvents.append(e);
            entries.append(e.invertStateChanged ? QStringLiteral("voi-invert") : QStringLiteral("voi"));
        }));
        subscriptions_.push_back(target.addEventListener<ImageRenderedEvent>([this](const ImageRenderedEvent& e) {
            renderedIds.append(e.imageId);
            entries.append(QStringLiteral("rendered"));
        }));
        subscriptions_.push_back(target.addEventListener<CameraModifiedEvent>(
            [this](const CameraModifiedEvent&) { entries.append(QStringLiteral("camera")); }));
    }

    void clear()
    {
        entries.clear();
        voiEvents.clear();
        renderedIds.clear();
    }

    QStringList entries;
    QList<render::events::VoiModifiedEvent> voiEvents;
    QList<QString> renderedIds;

private:
    std::vector<render::events::Subscription> subscriptions_;
};

// A shown stack viewport of 200 x 160 logical pixels, its window exposed. Until the X server
// has mapped the window, Qt holds back every paint: an image set before then would count as
// rendered while the frame still held the empty background.
inline std::unique_ptr<StackViewport> shownViewport(const QString& id = QStringLiteral("stack-test"))
{
    auto viewport = std::make_unique<StackViewport>(id);
    viewport->resize(200, 160);
    viewport->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(viewport.get(), 30000)) << id.toStdString();
    return viewport;
}

// Waits until the viewport shows the image.
inline bool waitShown(StackViewport& viewport, const QString& imageId, int timeoutMs = 30000)
{
    return waitUntil([&] { return viewport.renderedImageIdValue() == imageId; }, timeoutMs);
}

// Standard deviation of the grey values of a picture: near 0 for a blank square.
inline double greySpread(const QImage& picture)
{
    if (picture.isNull()) return 0.0;
    double sum = 0.0;
    double sumSquares = 0.0;
    const int n = picture.width() * picture.height();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const double g = qGray(picture.pixel(x, y));
            sum += g;
            sumSquares += g * g;
        }
    }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sumSquares / n - mean * mean));
}

} // namespace stacktest
