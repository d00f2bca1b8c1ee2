#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "render/core/utilities/SliceGeometry.h"
#include "ui/volume3d/Volume3DStatusOverlay.h"

class QComboBox;
class QFrame;
class QLabel;
class Volume3DLoadingIndicator;

namespace render::core {
class VolumeViewport3D;
}

// The central widget of the 3D volume window: one 3D viewport, a framed box with the preset
// and view direction lists at the top right, a loading spinner over the viewport and a centred
// status text. It loads a series' volume through the volume cache and shows it when the
// result of the latest request arrives. The first frame of a volume (its upload to the
// renderer) may hold the GUI thread for a while: it waits, under the spinner, until neither
// list is open and the place of a closed list has been painted again.
class Volume3DViewportWidget : public QWidget {
    Q_OBJECT

public:
    explicit Volume3DViewportWidget(QWidget* parent = nullptr);
    ~Volume3DViewportWidget() override;

    void updateVolumeData(const QString& seriesId, const QList<QString>& imageIds);
    void refreshTexts();

    // Shows the status text of a language key and remembers the key for language changes.
    void updateStatusByKey(const QString& key, bool visible);
    // Shows why the series' slices make no volume, and keeps it across language changes.
    void updateStatusRefused(const render::core::utilities::SliceGeometryProblem& problem);
    // Visible with an empty text shows the spinner; visible with a text shows the text;
    // otherwise both go.
    void updateStatus(const QString& text, bool visible);
    void repositionOverlays();

    const QString& viewportIdValue() const { return viewportId; }
    const QString& currentVolumeId() const { return volumeId; }
    const QString& currentStatusKey() const { return statusKey; }
    render::core::VolumeViewport3D* viewport3D() const { return viewport; }
    QComboBox* presetList() const { return presetComboBox; }
    QComboBox* viewDirectionList() const { return viewDirectionComboBox; }
    QFrame* controls() const { return controlOverlay; }
    Volume3DLoadingIndicator* spinner() const { return loadingIndicator; }
    QLabel* status() const { return statusLabel; }

    // The volume that arrived while a list was open and waits for it to close; empty when none.
    const QString& waitingVolumeId() const { return waitingVolume; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // By value: the id may be the waiting one, which this clears.
    void showLoadedVolume(QString id);
    bool listOpen() const;
    void createControlOverlay();
    QComboBox* createControlComboBox(QWidget* parent, const QString& caption, const QStringList& items,
                                     QLabel** captionOut) const;
    void applySelectedPreset(int index);
    void applySelectedViewDirection(int index);
    ui::volume3d::StatusOverlay statusOverlay();

    QString viewportId;
    QString volumeId;
    render::core::VolumeViewport3D* viewport = nullptr;
    QFrame* controlOverlay = nullptr;
    QComboBox* presetComboBox = nullptr;
    QComboBox* viewDirectionComboBox = nullptr;
    QLabel* presetLabel = nullptr;
    QLabel* viewDirectionLabel = nullptr;
    Volume3DLoadingIndicator* loadingIndicator = nullptr;
    QLabel* statusLabel = nullptr;
    QString statusKey;
    QString waitingVolume;
    // Shown instead of the key's text while set.
    std::optional<render::core::utilities::SliceGeometryProblem> statusProblem;
};
