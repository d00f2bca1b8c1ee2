/*
 * Ties one engine-registered 3D viewport to a series' volume. updateVolumeData names the volume
 * after the series and asks the volume cache for it. When the cache's future finishes,
 * showLoadedVolume puts the volume in the viewport with the lists' current preset and direction.
 * volumeId is the token of the latest request, and results or failures carrying another id are
 * dropped. While a list's pop-up is visible, a finished volume is parked in waitingVolume; the
 * pop-up's Hide event, caught by the event filter, shows it after the next frame or a timeout.
 */
#include "ui/volume3d/Volume3DViewportWidget.h"

#include "render/cache/ImageRecords.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "services/language/LanguageService.h"
#include "ui/common/SliceGeometryText.h"
#include "ui/volume3d/DropDownList.h"
#include "ui/volume3d/Volume3DControlStyle.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"
#include "ui/volume3d/Volume3DStatusOverlay.h"
#include "ui/volume3d/Viewport3DLayout.h"

#include <QAbstractItemView>
#include <QAtomicInt>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// Shared by every instance. fetchAndAddOrdered returns the old value, so ids start at 1.
QAtomicInt viewportCounter(0);

// How long a volume that waited for a list waits for the window to repaint where the list was,
// should no repaint come.
constexpr int kRepaintAfterListClosedMs = 250;

QString text(const QString& key)
{
    return services::LanguageService::instance().text(key);
}

} // namespace

Volume3DViewportWidget::Volume3DViewportWidget(QWidget* parent) : QWidget(parent)
{
    // For example, the first widget gets standalone-volume-3d-1 and the second gets
    // standalone-volume-3d-2, so their engine registrations never share an id.
    viewportId = QStringLiteral("standalone-volume-3d-%1").arg(viewportCounter.fetchAndAddOrdered(1) + 1);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("Volume3DViewportWidget { background-color: #111418; }"));
    viewport = ui::volume3d::addFilledViewport3D(this, viewportId, QStringLiteral("3D 视图创建失败"));

    createControlOverlay();

    // The spinner is a child of the viewport when there is one, which matches spinnerRect using
    // the viewport's own rectangle.
    loadingIndicator = new Volume3DLoadingIndicator(viewport ? static_cast<QWidget*>(viewport) : this);

    statusLabel = ui::volume3d::createStatusLabel(this);

    // The status label must exist first, since updateStatus returns early while the label or the
    // indicator is null.
    updateStatusByKey(QStringLiteral("volume3d.status.notLoaded"), true);
    repositionOverlays();
}

Volume3DViewportWidget::~Volume3DViewportWidget()
{
    // The engine registration is keyed by id, so it has to be removed here; the child widgets go
    // afterwards with the QObject tree.
    render::core::RenderingEngine::instance()->removeViewport(viewportId);
}

void Volume3DViewportWidget::createControlOverlay()
{
    controlOverlay = new QFrame(this);
    controlOverlay->setObjectName(QStringLiteral("volume3DControlOverlay"));
    controlOverlay->setStyleSheet(ui::volume3d::controlOverlayStyleSheet());
    auto* layout = new QVBoxLayout(controlOverlay);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(10);

    // Each list lives in a container that also holds its caption, so adding the list's parent
    // widget adds the caption and the list together.
    presetComboBox = createControlComboBox(controlOverlay, text(QStringLiteral("volume3d.preset")),
                                           render::core::VolumeViewport3D::availablePresetNames(), &presetLabel);
    layout->addWidget(presetComboBox->parentWidget());
    viewDirectionComboBox =
        createControlComboBox(controlOverlay, text(QStringLiteral("volume3d.direction")),
                              render::core::VolumeViewport3D::availableViewDirectionNames(), &viewDirectionLabel);
    layout->addWidget(viewDirectionComboBox->parentWidget());

    // A volume that arrived while a list was open is shown once the list has closed.
    presetComboBox->view()->window()->installEventFilter(this);
    viewDirectionComboBox->view()->window()->installEventFilter(this);

    // Connected after filling, so the initial first items trigger nothing.
    QObject::connect(presetComboBox, &QComboBox::currentIndexChanged, this,
                     [this](int index) { applySelectedPreset(index); });
    QObject::connect(viewDirectionComboBox, &QComboBox::currentIndexChanged, this,
                     [this](int index) { applySelectedViewDirection(index); });
}

QComboBox* Volume3DViewportWidget::createControlComboBox(QWidget* parent, const QString& caption,
                                                         const QStringList& items, QLabel** captionOut) const
{
    auto* container = new QWidget(parent);
    // Scoped to the container so that the list keeps the overlay's look.
    container->setObjectName(QStringLiteral("volume3DControlBlock"));
    container->setStyleSheet(QStringLiteral("QWidget#volume3DControlBlock { background: transparent; }"));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    auto* label = new QLabel(caption, container);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The caption is handed back so that refreshTexts can change it when the language changes.
    if (captionOut) *captionOut = label;
    layout->addWidget(label);

    auto* combo = new QComboBox(container);
    combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A fixed 184 px keeps both lists the same width, whatever their items.
    combo->setFixedWidth(184);
    combo->addItems(items);
    ui::volume3d::installDropDownList(combo, ui::volume3d::comboPopupStyleSheet());
    layout->addWidget(combo, 0, Qt::AlignLeft);
    return combo;
}

void Volume3DViewportWidget::applySelectedPreset(int index)
{
    // Index -1 comes when a list has no current item or is missing.
    if (!viewport || index < 0 || !presetComboBox) return;
    const QString name = presetComboBox->itemText(index);
    if (!name.isEmpty()) viewport->setPreset(name);
}

void Volume3DViewportWidget::applySelectedViewDirection(int index)
{
    if (!viewport || index < 0 || !viewDirectionComboBox) return;
    const QString name = viewDirectionComboBox->itemText(index);
    if (!name.isEmpty()) viewport->setViewDirection(name);
}

void Volume3DViewportWidget::updateVolumeData(const QString& seriesId, const QList<QString>& imageIds)
{
    // Missing input shows a status text instead of loading.
    if (seriesId.isEmpty() || imageIds.isEmpty() || !viewport) {
        updateStatusByKey(QStringLiteral("volume3d.status.empty"), true);
        return;
    }
    // For example, series S1 gives streamingImageVolume:S1. The id is set before any early return
    // below, so results of an earlier request no longer match and are dropped.
    volumeId = QStringLiteral("streamingImageVolume:%1").arg(seriesId);
    // A volume still waiting from an earlier request is discarded.
    waitingVolume.clear();
    const QString requestedId = volumeId;
    ui::volume3d::hideViewportLabels(viewport);
    // The single-slice check comes after the token is set, so a load still running for the
    // previous series cannot overwrite this text.
    if (imageIds.size() < 2) {
        // One slice makes a volume without depth, which the view draws as nothing.
        qInfo().noquote() << QStringLiteral("3D 视图未构建体数据: 序列只有一幅图像") << QStringLiteral("seriesId=%1").arg(seriesId);
        updateStatusByKey(QStringLiteral("volume3d.status.singleSlice"), true);
        return;
    }
    // An empty visible text shows the spinner while the cache works.
    updateStatus(QString(), true);

    // Passing this as the context runs each continuation in this widget's thread.
    render::cache::createAndCacheVolume(requestedId, imageIds)
        .then(this, [this, requestedId](const render::cache::IImageVolume&) { showLoadedVolume(requestedId); })
        .onFailed(this,
                  [this, requestedId](const std::exception& error) {
                      // A failure of an older request must not cover a newer request's display.
                      if (requestedId != volumeId) return;
                      // Slice geometry failures get their own explanatory text, which is
                      // remembered for language changes.
                      if (const auto problem = ui::sliceGeometryProblemOf(error)) {
                          updateStatusRefused(*problem);
                          return;
                      }
                      updateStatusByKey(QStringLiteral("volume3d.status.loadFailed"), true);
                  })
        .onFailed(this, [this, requestedId]() {
            if (requestedId != volumeId) return;
            updateStatusByKey(QStringLiteral("volume3d.status.loadFailed"), true);
        });
}

void Volume3DViewportWidget::showLoadedVolume(QString id)
{
    // A newer request owns the display.
    if (id != volumeId || !viewport) return;
    // The first frame can hold the GUI thread, so the volume waits rather than freeze an open
    // list.
    if (listOpen()) {
        waitingVolume = id;
        return;
    }
    waitingVolume.clear();
    viewport->setVolumes({render::cache::VolumeInput{id}});
    viewport->clearSegmentationSurfaces(QString());
    viewport->setMainVolumeVisible(true);
    // The current choices are applied to the new volume; -1 for a missing list makes the apply
    // function return at once.
    applySelectedPreset(presetComboBox ? presetComboBox->currentIndex() : -1);
    applySelectedViewDirection(viewDirectionComboBox ? viewDirectionComboBox->currentIndex() : -1);
    viewport->render();
    // The spinner is hidden only after render has been asked for.
    updateStatus(QString(), false);
}

bool Volume3DViewportWidget::listOpen() const
{
    for (QComboBox* list : {presetComboBox, viewDirectionComboBox}) {
        // A visible pop-up window means the list is open.
        if (list && list->view()->window()->isVisible()) return true;
    }
    return false;
}

bool Volume3DViewportWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && !waitingVolume.isEmpty() && viewport) {
        // Shown once the window has been drawn again where the list was (its next frame), so
        // that a long first frame does not leave the closed list on the screen.
        auto shown = std::make_shared<QMetaObject::Connection>();
        const auto showWaiting = [this, shown] {
            QObject::disconnect(*shown);
            // Either the frame or the timer gets here first. Whichever runs later finds
            // waitingVolume empty, unless a list opened again in between and parked the volume
            // anew.
            if (!waitingVolume.isEmpty()) showLoadedVolume(waitingVolume);
        };
        *shown = QObject::connect(viewport, &QOpenGLWidget::frameSwapped, this, showWaiting, Qt::QueuedConnection);
        // Fallback for when no frame is swapped within the delay.
        QTimer::singleShot(kRepaintAfterListClosedMs, this, showWaiting);
    }
    // The event is never consumed, so the pop-up still handles its own Hide.
    return QWidget::eventFilter(watched, event);
}

void Volume3DViewportWidget::refreshTexts()
{
    if (presetLabel) presetLabel->setText(text(QStringLiteral("volume3d.preset")));
    if (viewDirectionLabel) viewDirectionLabel->setText(text(QStringLiteral("volume3d.direction")));
    // Only a shown text is refreshed; a slice geometry problem takes precedence over the key.
    if (statusLabel && !statusLabel->isHidden()) {
        if (statusProblem) {
            updateStatus(ui::sliceGeometryProblemText(*statusProblem), true);
        } else if (!statusKey.isEmpty()) {
            updateStatus(text(statusKey), true);
        }
    }
    repositionOverlays();
}

void Volume3DViewportWidget::updateStatusByKey(const QString& key, bool visible)
{
    // The key and the problem exclude each other, so setting one clears the other.
    statusKey = key;
    statusProblem.reset();
    updateStatus(text(key), visible);
}

void Volume3DViewportWidget::updateStatusRefused(const render::core::utilities::SliceGeometryProblem& problem)
{
    statusKey.clear();
    statusProblem = problem;
    updateStatus(ui::sliceGeometryProblemText(problem), true);
}

ui::volume3d::StatusOverlay Volume3DViewportWidget::statusOverlay()
{
    // Built on each call, so it always carries the current pointers.
    return {this, viewport, loadingIndicator, statusLabel};
}

void Volume3DViewportWidget::updateStatus(const QString& statusText, bool visible)
{
    ui::volume3d::updateStatus(statusOverlay(), statusText, visible);
}

void Volume3DViewportWidget::repositionOverlays()
{
    if (controlOverlay) {
        controlOverlay->adjustSize();
        // The overlay keeps 16 px from the top and right edges but never goes left of x = 16: a
        // 1000 px widget with a 208 px overlay puts it at 776, a 200 px widget at 16.
        controlOverlay->move(std::max(16, width() - controlOverlay->width() - 16), 16);
        controlOverlay->raise();
    }
    ui::volume3d::repositionStatus(statusOverlay());
}

void Volume3DViewportWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The status is refitted to the new size before the overlays are placed again.
    ui::volume3d::followResize(statusOverlay());
    repositionOverlays();
}
