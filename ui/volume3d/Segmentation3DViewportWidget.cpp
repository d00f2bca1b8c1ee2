/*
 * Shows the surfaces of one segmentation in a 3D viewport that fills the widget, with floating
 * overlays for the title, the view direction, a per-segment detail panel and a status line with a
 * spinner. updateSegmentationSurfaceData resets the segment state, rebuilds the detail rows and
 * then loads the series volume asynchronously. When the load finishes, and only if no newer
 * request has started since, the volume is set but hidden and each surface is added with its
 * colour from the lookup table. The eye buttons update segmentVisibility and allSurfacesVisible,
 * tell the viewport, then rebuild the rows and header controls. Each change of size or content
 * ends in repositionOverlays, which places the boxes along 16 px margins.
 */
#include "ui/volume3d/Segmentation3DViewportWidget.h"

#include "common/utils/ResourcePath.h"
#include "render/cache/ImageRecords.h"
#include "render/cache/VolumeAssembly.h"
#include "render/core/RenderingEngine.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/language/LanguageService.h"
#include "ui/common/SliceGeometryText.h"
#include "ui/volume3d/DropDownList.h"
#include "ui/volume3d/Segmentation3DStyle.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"
#include "ui/volume3d/Viewport3DLayout.h"

#include <QAtomicInt>
#include <QComboBox>
#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace {

namespace seg = render::tools::stateManagement::segmentation;
using render::polymorphicSegmentation::surface::SurfaceData;

// Shared by every instance in the process. fetchAndAddOrdered returns the old value, so the first
// widget gets suffix 1 and the second gets 2, even when widgets are built on different threads.
QAtomicInt viewportCounter(0);

// Looks the key up anew on each call, so calling it again after a language change returns the new
// text; refreshTexts depends on this.
QString text(const QString& key)
{
    return services::LanguageService::instance().text(key);
}

// An empty result makes showEyeState fall back to the short visible/hidden text instead of an
// icon.
QString eyeIconPath(bool visible)
{
    return common::utils::resolveIconPath(visible ? QStringLiteral("icon_eye_open.svg")
                                                  : QStringLiteral("icon_eye_close.svg"));
}

// The name line of a segmentation: its label, else the third text field, else its id.
QString segmentationDisplayName(const seg::Segmentation& segmentation, const QString& segmentationId)
{
    // For example, a label of "  " with a fallback label of " Liver " gives "Liver"; when both are
    // blank, the segmentation id is shown.
    QString name = segmentation.label.trimmed();
    if (name.isEmpty()) name = segmentation.fallbackLabel.trimmed();
    return name.isEmpty() ? segmentationId : name;
}

} // namespace

Segmentation3DViewportWidget::Segmentation3DViewportWidget(QWidget* parent) : QWidget(parent)
{
    // The id is unique within the process, so each widget has its own viewport in the engine; the
    // destructor removes the viewport under this same id.
    viewportId =
        QStringLiteral("standalone-segmentation-3d-%1").arg(viewportCounter.fetchAndAddOrdered(1) + 1);
    // A plain QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("Segmentation3DViewportWidget { background-color: #111418; }"));
    // The result may be null, and every method that uses viewport checks for that first.
    viewport = ui::volume3d::addFilledViewport3D(this, viewportId, QStringLiteral("分割 3D 视图创建失败"));

    createOverlayControls();

    // Parenting the spinner to the viewport places it over the 3D view; when viewport creation
    // failed, it is parented to this widget instead.
    loadingIndicator = new Segmentation3DLoadingIndicator(viewport ? static_cast<QWidget*>(viewport) : this);
    statusLabel = ui::volume3d::createStatusLabel(this);

    // Starts in the "not loaded" state, and repositionOverlays places every box for the starting
    // size.
    updateStatusByKey(QStringLiteral("segmentation3d.status.notLoadedSurface"), true);
    repositionOverlays();
}

Segmentation3DViewportWidget::~Segmentation3DViewportWidget()
{
    // Unregisters the viewport under the id it was created with.
    render::core::RenderingEngine::instance()->removeViewport(viewportId);
}

void Segmentation3DViewportWidget::createOverlayControls()
{
    // Two stacked labels; repositionOverlays calls adjustSize, so the box grows or shrinks with
    // the segmentation name.
    titleOverlay = new QFrame(this);
    titleOverlay->setObjectName(QStringLiteral("volume3DTitleOverlay"));
    titleOverlay->setStyleSheet(ui::volume3d::segmentationTitleOverlayStyleSheet());
    auto* titleLayout = new QVBoxLayout(titleOverlay);
    titleLayout->setContentsMargins(12, 8, 12, 8);
    titleLayout->setSpacing(2);
    titleLabel = new QLabel(text(QStringLiteral("segmentation3d.title")), titleOverlay);
    titleLabel->setStyleSheet(QStringLiteral("color: #D7DCE2; font-size: 13px; font-weight: 700;"));
    titleLayout->addWidget(titleLabel);
    segmentationNameLabel = new QLabel(text(QStringLiteral("segmentation3d.noSegmentation")), titleOverlay);
    segmentationNameLabel->setStyleSheet(QStringLiteral("color: #8D98A8; font-size: 11px; font-weight: 400;"));
    titleLayout->addWidget(segmentationNameLabel);

    directionOverlay = new QFrame(this);
    directionOverlay->setObjectName(QStringLiteral("volume3DDirectionOverlay"));
    directionOverlay->setStyleSheet(ui::volume3d::segmentationDirectionOverlayStyleSheet());
    auto* directionLayout = new QVBoxLayout(directionOverlay);
    directionLayout->setContentsMargins(12, 10, 12, 12);
    directionLayout->setSpacing(5);
    viewDirectionLabel = new QLabel(text(QStringLiteral("segmentation3d.direction")), directionOverlay);
    viewDirectionLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    directionLayout->addWidget(viewDirectionLabel, 0, Qt::AlignLeft);
    viewDirectionComboBox = new QComboBox(directionOverlay);
    viewDirectionComboBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    viewDirectionComboBox->setFixedWidth(184);
    // These texts are passed unchanged to setViewDirection by applySelectedViewDirection, so they
    // must be the viewport's own direction names.
    viewDirectionComboBox->addItems(render::core::VolumeViewport3D::availableViewDirectionNames());
    ui::volume3d::installDropDownList(viewDirectionComboBox, ui::volume3d::segmentationDirectionPopupStyleSheet());
    directionLayout->addWidget(viewDirectionComboBox, 0, Qt::AlignLeft);
    // Connected after filling, so the initial first item triggers nothing.
    QObject::connect(viewDirectionComboBox, &QComboBox::currentIndexChanged, this,
                     [this](int index) { applySelectedViewDirection(index); });

    createSegmentationDetailPanel();
}

void Segmentation3DViewportWidget::createSegmentationDetailPanel()
{
    // The panel stays hidden until updateSegmentationDetailControls finds a segmentation with at
    // least one segment.
    detailPanel = new QFrame(this);
    detailPanel->setObjectName(QStringLiteral("segmentationDetailPanel"));
    detailPanel->setStyleSheet(ui::volume3d::segmentationDetailPanelStyleSheet());
    auto* panelLayout = new QVBoxLayout(detailPanel);
    panelLayout->setContentsMargins(10, 10, 10, 10);
    panelLayout->setSpacing(8);

    auto* header = new QWidget(detailPanel);
    header->setObjectName(QStringLiteral("segmentationDetailHeader"));
    header->setStyleSheet(QStringLiteral("QWidget#segmentationDetailHeader { background: transparent; }"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    detailTitleLabel = new QLabel(text(QStringLiteral("segmentation3d.details")), header);
    detailTitleLabel->setStyleSheet(QStringLiteral("color: #D7DCE2; font-size: 13px; font-weight: 700;"));
    headerLayout->addWidget(detailTitleLabel, 1);
    // Starts as an open eye with the hide-all tooltip, matching the initial allSurfacesVisible of
    // true; a click asks for the opposite of the current flag.
    allVisibilityButton = createEyeButton(header, true, text(QStringLiteral("segmentation3d.hideAllLabels")));
    QObject::connect(allVisibilityButton, &QPushButton::clicked, this,
                     [this] { updateAllSegmentationSurfacesVisible(!allSurfacesVisible); });
    headerLayout->addWidget(allVisibilityButton);
    detailExpandButton = new QPushButton(header);
    // The 36 px minimum is also the floor that updateSegmentationDetailControls uses when it
    // resizes the button to fit its caption.
    detailExpandButton->setMinimumSize(36, 22);
    detailExpandButton->setMaximumHeight(22);
    detailExpandButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    detailExpandButton->setCursor(Qt::PointingHandCursor);
    detailExpandButton->setFocusPolicy(Qt::NoFocus);
    detailExpandButton->setStyleSheet(ui::volume3d::segmentationExpandButtonStyleSheet());
    detailExpandButton->setText(text(QStringLiteral("segmentation3d.expand")));
    detailExpandButton->setToolTip(text(QStringLiteral("segmentation3d.expandTooltip")));
    // Toggles the state; updateSegmentationDetailExpanded refuses to expand when there is no
    // segmentation.
    QObject::connect(detailExpandButton, &QPushButton::clicked, this,
                     [this] { updateSegmentationDetailExpanded(!detailExpanded); });
    headerLayout->addWidget(detailExpandButton);
    panelLayout->addWidget(header);

    detailScrollArea = new QScrollArea(detailPanel);
    // The resizable content follows the scroll area's width, and the horizontal bar is off. Long
    // names are cut by the name label's size policy rather than scrolled.
    detailScrollArea->setWidgetResizable(true);
    detailScrollArea->setFrameShape(QFrame::NoFrame);
    detailScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailScrollArea->setStyleSheet(ui::volume3d::segmentationDetailScrollStyleSheet());
    auto* content = new QWidget(detailScrollArea);
    content->setObjectName(QStringLiteral("segmentationDetailItems"));
    content->setStyleSheet(QStringLiteral("QWidget#segmentationDetailItems { background: transparent; }"));
    // Rows are parented to this content widget; rebuildSegmentationDetailItems finds it again
    // through parentWidget().
    detailItemsLayout = new QVBoxLayout(content);
    detailItemsLayout->setContentsMargins(0, 0, 0, 0);
    detailItemsLayout->setSpacing(6);
    detailScrollArea->setWidget(content);
    // Leaving the scroll viewport unfilled lets the panel's own background show behind the rows.
    detailScrollArea->viewport()->setAutoFillBackground(false);
    panelLayout->addWidget(detailScrollArea, 1);

    detailPanel->hide();
}

QPushButton* Segmentation3DViewportWidget::createEyeButton(QWidget* parent, bool visible,
                                                           const QString& tooltip) const
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(20, 20);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tooltip);
    button->setStyleSheet(ui::volume3d::segmentationEyeButtonStyleSheet());
    showEyeState(button, visible);
    return button;
}

void Segmentation3DViewportWidget::showEyeState(QPushButton* button, bool visible) const
{
    const QString icon = eyeIconPath(visible);
    if (!icon.isEmpty()) {
        button->setText(QString());
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(14, 14));
    } else {
        button->setIcon(QIcon());
        button->setText(text(visible ? QStringLiteral("segmentation3d.visibleShort")
                                     : QStringLiteral("segmentation3d.hiddenShort")));
    }
}

// On any empty argument or a missing viewport, only the status changes. The ids and requestSerial
// stay as they were, so a load still pending from an earlier call can still apply its result.
void Segmentation3DViewportWidget::updateSegmentationSurfaceData(const QString& seriesId,
                                                                 const QList<QString>& imageIds,
                                                                 const QString& newSegmentationId,
                                                                 const SurfaceList& surfaces)
{
    if (seriesId.isEmpty() || imageIds.isEmpty() || newSegmentationId.isEmpty() || surfaces.isEmpty() ||
        !viewport) {
        updateStatusByKey(QStringLiteral("segmentation3d.status.emptySurface"), true);
        return;
    }
    // For example, series "S1" gives "streamingImageVolume:S1", the key under which the volume is
    // created and cached below.
    volumeId = QStringLiteral("streamingImageVolume:%1").arg(seriesId);
    segmentationId = newSegmentationId;
    ui::volume3d::hideViewportLabels(viewport);

    // Cleared first so that segments of the previous segmentation do not remain in the rows.
    segmentIndices.clear();
    segmentLabels.clear();
    segmentVisibility.clear();

    if (const std::optional<seg::Segmentation> segmentation =
            seg::SegmentationStateManager::instance().getSegmentation(segmentationId)) {
        if (segmentationNameLabel) segmentationNameLabel->setText(segmentationDisplayName(*segmentation, segmentationId));
        for (auto it = segmentation->segments.cbegin(); it != segmentation->segments.cend(); ++it) {
            const QString label = it.value().label.trimmed();
            // Only indices above 0 with a non-blank label are stored; segmentLabelForIndex gives
            // the other indices a formatted fallback.
            if (it.key() > 0 && !label.isEmpty()) segmentLabels.insert(it.key(), label);
        }
    } else if (segmentationNameLabel) {
        // The previous segmentation's name must not stand over these surfaces.
        segmentationNameLabel->clear();
    }

    for (const SurfaceData& surface : surfaces) {
        // Duplicates and indices below 1 are dropped. Surfaces with indices 3, 1, 3 and 0 give
        // segmentIndices [1, 3] after the sort, each starting visible.
        if (surface.segmentIndex < 1 || segmentIndices.contains(surface.segmentIndex)) continue;
        segmentIndices.append(surface.segmentIndex);
        segmentVisibility.insert(surface.segmentIndex, true);
    }
    std::sort(segmentIndices.begin(), segmentIndices.end());

    // Matches the freshly inserted visibility, where every row is shown.
    allSurfacesVisible = true;
    rebuildSegmentationDetailItems();
    updateSegmentationDetailControls();
    // Empty text with visible set to true while the volume loads; the success handler calls this
    // again with false.
    updateStatus(QString(), true);
    // The title box follows the new name line.
    repositionOverlays();

    // The ids are captured by value, so a later call that changes volumeId or segmentationId
    // cannot redirect this result. The serial marks this call as the newest.
    const quint64 request = ++requestSerial;
    const QString requestedVolumeId = volumeId;
    const QString requestedSegmentationId = segmentationId;
    render::cache::createAndCacheVolume(requestedVolumeId, imageIds)
        .then(this,
              [this, request, requestedVolumeId, requestedSegmentationId,
               surfaces](const render::cache::IImageVolume&) {
                  // A newer request owns the display.
                  if (request != requestSerial || !viewport) return;
                  viewport->setVolumes({render::cache::VolumeInput{requestedVolumeId}});
                  // Only the surfaces are meant to show; the volume supplies the scene they sit
                  // in.
                  viewport->setMainVolumeVisible(false);
                  viewport->clearSegmentationSurfaces(QString());
                  seg::config::ensureDefaultColorLUT();
                  // Iterates over copies, so setting visible leaves the captured list unchanged.
                  // This matters if the handler runs again with the same list.
                  for (SurfaceData surface : surfaces) {
                      // Every surface of a new request starts shown, as its row does.
                      surface.visible = true;
                      // Uses lookup table 0, the same one the row dots use; a segment without an
                      // entry is drawn opaque red.
                      const std::array<double, 4> colour =
                          seg::config::getSegmentIndexColor(0, surface.segmentIndex)
                              .value_or(std::array<double, 4>{1.0, 0.0, 0.0, 1.0});
                      viewport->addOrUpdateSegmentationSurface(requestedSegmentationId, surface, colour);
                  }
                  viewport->render();
                  updateStatus(QString(), false);
              })
        .onFailed(this,
                  [this, request](const std::exception& error) {
                      // An older request's failure must not cover a newer request's display.
                      if (request != requestSerial) return;
                      // A slice-geometry problem is shown through updateStatusRefused, so its text
                      // follows language changes; any other std::exception shows the generic load
                      // failure.
                      if (const auto problem = ui::sliceGeometryProblemOf(error)) {
                          updateStatusRefused(*problem);
                          return;
                      }
                      updateStatusByKey(QStringLiteral("segmentation3d.status.loadFailed"), true);
                  })
        .onFailed(this, [this, request]() {
            if (request != requestSerial) return;
            updateStatusByKey(QStringLiteral("segmentation3d.status.loadFailed"), true);
        });
}

void Segmentation3DViewportWidget::rebuildSegmentationDetailItems()
{
    if (!detailItemsLayout) return;
    // Drains the layout, including the stretch left by the previous build. Widgets are hidden at
    // once but deleted later, because the clicked eye button that led here through
    // updateSingleSegmentationSurfaceVisible is one of them.
    while (QLayoutItem* item = detailItemsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    QWidget* content = detailItemsLayout->parentWidget();
    for (int index : std::as_const(segmentIndices)) {
        auto* row = new QFrame(content);
        row->setObjectName(QStringLiteral("segmentationDetailRow"));
        row->setFixedHeight(32);
        row->setStyleSheet(ui::volume3d::segmentationDetailRowStyleSheet());
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 0, 6, 0);
        rowLayout->setSpacing(7);

        auto* dot = new QLabel(row);
        dot->setObjectName(QStringLiteral("segmentationDetailDot"));
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(QStringLiteral("background-color: %1;border-radius: 5px;border: 1px solid #111418;")
                               .arg(colorForSegmentIndex(index)));
        rowLayout->addWidget(dot, 0, Qt::AlignLeft | Qt::AlignVCenter);

        // For example, index 3 shows "#3" in a 30 px column, so the names line up.
        auto* indexLabel = new QLabel(QStringLiteral("#%1").arg(index), row);
        indexLabel->setObjectName(QStringLiteral("segmentationDetailIndex"));
        indexLabel->setFixedWidth(30);
        indexLabel->setStyleSheet(QStringLiteral("color: #D7DCE2; font-size: 11px; font-weight: 700;"));
        rowLayout->addWidget(indexLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);

        const QString name = segmentLabelForIndex(index);
        auto* nameLabel = new QLabel(name, row);
        nameLabel->setObjectName(QStringLiteral("segmentationDetailName"));
        nameLabel->setToolTip(name);
        nameLabel->setMinimumWidth(0);
        // The Ignored horizontal policy lets a long name shrink below its text width instead of
        // widening the row; the tooltip keeps the full name.
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        nameLabel->setStyleSheet(QStringLiteral("color: #D7DCE2; font-size: 12px; font-weight: 400;"));
        rowLayout->addWidget(nameLabel, 1, Qt::AlignLeft | Qt::AlignVCenter);

        // An index missing from the map counts as shown, which is the same default the all-visible
        // check uses.
        const bool shown = segmentVisibility.value(index, true);
        QPushButton* eye = createEyeButton(
            row, shown, text(shown ? QStringLiteral("segmentation3d.hideLabel") : QStringLiteral("segmentation3d.showLabel")));
        eye->setObjectName(QStringLiteral("segmentationDetailEye"));
        // shown is captured when the row is built, so the rows must be rebuilt after every
        // visibility change, or a second click would send a stale value.
        QObject::connect(eye, &QPushButton::clicked, this, [this, index, shown] {
            updateSingleSegmentationSurfaceVisible(index, !shown);
        });
        rowLayout->addWidget(eye, 0, Qt::AlignRight | Qt::AlignVCenter);

        detailItemsLayout->addWidget(row, 0);
    }
    // The stretch keeps the rows at the top when they do not fill the scroll area.
    detailItemsLayout->addStretch(1);
}

void Segmentation3DViewportWidget::updateSegmentationDetailControls()
{
    // The panel and its buttons need a segmentation id and at least one segment.
    const bool hasItems = !segmentationId.isEmpty() && !segmentIndices.isEmpty();
    if (detailPanel) detailPanel->setVisible(hasItems);
    if (detailTitleLabel) {
        detailTitleLabel->setText(services::LanguageService::instance().formatCountText(
            QStringLiteral("segmentation3d.detailsWithCount"), segmentIndices.size()));
    }
    if (detailExpandButton) {
        detailExpandButton->setEnabled(hasItems);
        const QString caption = text(detailExpanded ? QStringLiteral("segmentation3d.collapse")
                                                    : QStringLiteral("segmentation3d.expand"));
        detailExpandButton->setText(caption);
        // The width fits the caption: an advance of 20 px keeps the 36 px minimum, and an advance
        // of 40 px gives 52 px.
        const int advance = QFontMetrics(detailExpandButton->font()).horizontalAdvance(caption);
        detailExpandButton->setMinimumWidth(advance < 25 ? 36 : advance + 12);
        detailExpandButton->setToolTip(text(detailExpanded ? QStringLiteral("segmentation3d.collapseTooltip")
                                                           : QStringLiteral("segmentation3d.expandTooltip")));
    }
    if (allVisibilityButton) {
        allVisibilityButton->setEnabled(hasItems);
        showEyeState(allVisibilityButton, allSurfacesVisible);
        allVisibilityButton->setToolTip(text(allSurfacesVisible ? QStringLiteral("segmentation3d.hideAllLabels")
                                                                : QStringLiteral("segmentation3d.showAllLabels")));
    }
    // A segmentation name already set by updateSegmentationSurfaceData is left as it is.
    if (segmentationId.isEmpty() && segmentationNameLabel) {
        segmentationNameLabel->setText(text(QStringLiteral("segmentation3d.noSegmentation")));
    }
}

void Segmentation3DViewportWidget::updateSegmentationDetailExpanded(bool expanded)
{
    // With no segmentation the panel cannot expand; repositionOverlays then applies the new panel
    // size.
    detailExpanded = expanded && !segmentationId.isEmpty();
    updateSegmentationDetailControls();
    repositionOverlays();
}

void Segmentation3DViewportWidget::updateAllSegmentationSurfacesVisible(bool visible)
{
    // Returns without changing anything when there is no segmentation or viewport.
    if (segmentationId.isEmpty() || !viewport) return;
    allSurfacesVisible = visible;
    // Every row takes the new state, while the viewport gets a single call for the whole
    // segmentation.
    for (int index : std::as_const(segmentIndices)) segmentVisibility.insert(index, visible);
    viewport->setSegmentationSurfacesVisible(segmentationId, visible);
    rebuildSegmentationDetailItems();
    updateSegmentationDetailControls();
}

void Segmentation3DViewportWidget::updateSingleSegmentationSurfaceVisible(int segmentIndex, bool visible)
{
    // Indices below 1 are never listed as rows, so they are ignored here.
    if (segmentIndex < 1 || segmentationId.isEmpty() || !viewport) return;
    segmentVisibility.insert(segmentIndex, visible);
    // True only when no listed row is hidden. For rows [1, 3] with 3 hidden the flag is false, and
    // showing 3 again makes it true.
    allSurfacesVisible = std::none_of(segmentIndices.cbegin(), segmentIndices.cend(),
                                      [this](int index) { return !segmentVisibility.value(index, true); });
    viewport->setSegmentationSurfaceVisible(segmentationId, segmentIndex, visible);
    rebuildSegmentationDetailItems();
    updateSegmentationDetailControls();
}

void Segmentation3DViewportWidget::applySelectedViewDirection(int index)
{
    // An index of -1 arrives when the combo box has no current item.
    if (!viewport || index < 0 || !viewDirectionComboBox) return;
    const QString name = viewDirectionComboBox->itemText(index);
    if (!name.isEmpty()) viewport->setViewDirection(name);
}

QString Segmentation3DViewportWidget::segmentLabelForIndex(int segmentIndex) const
{
    const QString label = segmentLabels.value(segmentIndex).trimmed();
    if (!label.isEmpty()) return label;
    return services::LanguageService::instance().formatText(QStringLiteral("segmentation3d.labelFallback"),
                                                            {QVariant(segmentIndex)});
}

// Indices of 0 or below skip the table lookup and give white.
QString Segmentation3DViewportWidget::colorForSegmentIndex(int segmentIndex)
{
    if (segmentIndex > 0) {
        seg::config::ensureDefaultColorLUT();
        if (const std::optional<QString> hex = seg::config::getSegmentIndexColorHex(0, segmentIndex)) return *hex;
    }
    return QStringLiteral("#FFFFFF");
}

void Segmentation3DViewportWidget::refreshTexts()
{
    if (titleLabel) titleLabel->setText(text(QStringLiteral("segmentation3d.title")));
    if (viewDirectionLabel) viewDirectionLabel->setText(text(QStringLiteral("segmentation3d.direction")));
    if (segmentationId.isEmpty() && segmentationNameLabel) {
        segmentationNameLabel->setText(text(QStringLiteral("segmentation3d.noSegmentation")));
    }
    // The rows are rebuilt so that fallback names and eye tooltips use the new language.
    rebuildSegmentationDetailItems();
    updateSegmentationDetailControls();
    // The status is only re-rendered while shown; a stored geometry problem takes precedence over
    // the stored key.
    if (statusLabel && !statusLabel->isHidden()) {
        if (statusProblem) {
            updateStatus(ui::sliceGeometryProblemText(*statusProblem), true);
        } else if (!statusKey.isEmpty()) {
            updateStatus(text(statusKey), true);
        }
    }
    repositionOverlays();
}

void Segmentation3DViewportWidget::updateStatusByKey(const QString& key, bool visible)
{
    // The key and the problem are kept exclusive: setting one clears the other, so refreshTexts
    // renders the right one.
    statusKey = key;
    statusProblem.reset();
    updateStatus(text(key), visible);
}

void Segmentation3DViewportWidget::updateStatusRefused(const render::core::utilities::SliceGeometryProblem& problem)
{
    statusKey.clear();
    statusProblem = problem;
    updateStatus(ui::sliceGeometryProblemText(problem), true);
}

// Bundles the parts that the shared status helpers place and show.
ui::volume3d::StatusOverlay Segmentation3DViewportWidget::statusOverlay()
{
    return {this, viewport, loadingIndicator, statusLabel};
}

void Segmentation3DViewportWidget::updateStatus(const QString& statusText, bool visible)
{
    ui::volume3d::updateStatus(statusOverlay(), statusText, visible);
}

// Expanded, the panel is 286 px wide and 32 px shorter than the widget, but never below 220 px.
// Collapsed, it is 260 px wide, 156 px high up to a 392 px widget height, 280 px above 702 px, and
// 2h/5 in between; a height of 500 gives 200. The formula meets both fixed heights at their
// boundaries.
QSize Segmentation3DViewportWidget::detailPanelSize() const
{
    const int h = height();
    if (detailExpanded) return {286, std::max(220, h - 32)};
    if (h <= 392) return {260, 156};
    if (h > 702) return {260, 280};
    return {260, 2 * h / 5};
}

void Segmentation3DViewportWidget::repositionOverlays()
{
    // Boxes sit 16 px from the edges. The std::max calls keep their left and top edges at 16 px or
    // more in a small widget; for example, a 200 px wide widget puts the 260 px panel at x = 16,
    // where it overlaps the other boxes.
    const int w = width();
    const int h = height();
    if (titleOverlay) {
        titleOverlay->adjustSize();
        titleOverlay->move(16, 16);
        titleOverlay->raise();
    }
    if (directionOverlay) {
        directionOverlay->adjustSize();
        directionOverlay->move(std::max(16, w - directionOverlay->width() - 16), 16);
        directionOverlay->raise();
    }
    if (detailPanel) {
        const QSize size = detailPanelSize();
        detailPanel->setFixedSize(size);
        detailPanel->move(std::max(16, w - size.width() - 16), std::max(16, h - size.height() - 16));
        detailPanel->raise();
    }
    ui::volume3d::repositionStatus(statusOverlay());
}

void Segmentation3DViewportWidget::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first, then the status parts follow the new size before the overlays
    // are placed.
    QWidget::resizeEvent(event);
    ui::volume3d::followResize(statusOverlay());
    repositionOverlays();
}
