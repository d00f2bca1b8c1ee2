#pragma once

#include <QString>

class QWidget;

namespace render::core {
class VolumeViewport3D;
}

namespace ui::volume3d {

// Registers a 3D viewport under the id with the rendering engine and lays it out to fill the
// host, its own labels hidden. Without one from the engine the host's layout stays empty and
// the failure is logged with the given message; returns null then.
render::core::VolumeViewport3D* addFilledViewport3D(QWidget* host, const QString& viewportId,
                                                    const QString& failureMessage);

} // namespace ui::volume3d
