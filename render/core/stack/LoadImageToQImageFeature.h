#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

namespace render::core {

// Renders one image id into a 70 x 70 picture (device-pixel ratio 1) with the same pipeline
// as the grid: a temporary stack viewport in a hidden, transparent host window, torn down
// once the picture has been delivered. GUI thread only.
class LoadImageToQImageFeature {
public:
    using Callback = std::function<void(const QImage&)>;

    static constexpr int kPictureSize = 70;

    explicit LoadImageToQImageFeature(QWidget* parent = nullptr);
    // A render in flight is not cancelled: its state lives in its own viewport and host.
    ~LoadImageToQImageFeature();

    // The callback is called exactly once, with a null image on any failure; possibly before
    // this returns. An empty id answers at once and creates nothing.
    void requestImage(const QString& imageId, Callback callback, bool invert);
    void runRequest(const QString& imageId, Callback callback, bool invert);
    // "renderGPUViewport-" + image id.
    QString buildViewportId(const QString& imageId) const;

    QWidget* parentWidget() const { return parent_; }

private:
    QWidget* parent_ = nullptr;
};

} // namespace render::core
