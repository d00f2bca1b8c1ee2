#include "render/core/stack/LoadImageToQImageFeature.h"

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"

#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>

namespace render::core {

namespace {

const QString kOffscreenPrefix = QStringLiteral("renderGPUViewport-");

// A hidden, fully transparent top-level window that takes no input. Shown, it never reaches
// the screen: window opacity needs a compositor, and without one (a bare X server, many
// desktops) a transparent window still shows its picture.
QWidget* createHostWindow(QWidget* viewport)
{
    auto* host = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    host->setAttribute(Qt::WA_DontShowOnScreen);
    host->setAttribute(Qt::WA_ShowWithoutActivating);
    host->setAttribute(Qt::WA_TransparentForMouseEvents);
    host->setFixedSize(LoadImageToQImageFeature::kPictureSize, LoadImageToQImageFeature::kPictureSize);
    host->setWindowOpacity(0.0);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(viewport, 1);
    return host;
}

} // namespace

LoadImageToQImageFeature::LoadImageToQImageFeature(QWidget* parent) : parent_(parent) {}

LoadImageToQImageFeature::~LoadImageToQImageFeature() = default;

QString LoadImageToQImageFeature::buildViewportId(const QString& imageId) const
{
    return kOffscreenPrefix + imageId;
}

void LoadImageToQImageFeature::requestImage(const QString& imageId, Callback callback, bool invert)
{
    if (imageId.isEmpty()) {
        if (callback) callback(QImage());
        return;
    }
    runRequest(imageId, std::move(callback), invert);
}

void LoadImageToQImageFeature::runRequest(const QString& imageId, Callback callback, bool invert)
{
    // The prefix keeps the viewport off the bus; the UUID keeps concurrent requests apart.
    const QString viewportId =
        kOffscreenPrefix + imageId + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);

    RenderingEngine* engine = RenderingEngine::instance();
    if (!engine->getStackViewport(viewportId)) engine->addViewport(viewportId, RenderViewportType::Stack);
    StackViewport* viewport = engine->getStackViewport(viewportId);
    if (!viewport) {
        if (callback) callback(QImage());
        return;
    }

    QWidget* host = createHostWindow(viewport);
    host->show();
    viewport->setFixedSize(kPictureSize, kPictureSize);
    viewport->setInvert(invert, true);

    QPointer<QWidget> hostGuard(host);
    auto completion = [callback = std::move(callback), viewportId, hostGuard](const QImage& picture) {
        if (callback) {
            if (picture.isNull()) {
                callback(QImage());
            } else {
                QImage copy = picture;
                copy.setDevicePixelRatio(1.0);
                callback(copy.scaled(kPictureSize, kPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
        }
        RenderingEngine::instance()->removeViewport(viewportId);
        // Deletes the viewport with it, once the running call has returned.
        if (hostGuard) hostGuard->deleteLater();
    };
    viewport->renderSingleImage(imageId, std::move(completion));
}

} // namespace render::core
