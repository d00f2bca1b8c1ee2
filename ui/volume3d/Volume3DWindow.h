#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>

class Volume3DViewportWidget;

// The top-level 3D volume window (960 x 760 px): a volume rendering of one series with its
// preset and view direction lists. Closing only hides it; the next request reuses it.
class Volume3DWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit Volume3DWindow(QWidget* parent = nullptr);
    ~Volume3DWindow() override;

    void refreshTexts();
    void updateVolumeData(const QString& seriesId, const QList<QString>& imageIds);

    Volume3DViewportWidget* centralViewport() const { return viewportWidget; }

private:
    Volume3DViewportWidget* viewportWidget = nullptr;
};
