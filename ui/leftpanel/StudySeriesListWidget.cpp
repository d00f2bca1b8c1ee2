// The study list's construction, model rebuilds and the updates the left panel forwards.
#include "ui/leftpanel/StudySeriesListWidget.h"

#include "ui/leftpanel/DisplaySetRowDelegate.h"
#include "ui/leftpanel/StudyGroupItemWidget.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Style for the tree itself: items, selection and hover paint no background, border or outline of
// their own, which leaves the row look to the delegate set in setupUi and to the group row
// widgets. The vertical bar is 6px wide with zero-height arrow buttons, and the horizontal bar is
// collapsed to zero height.
const char* const kTreeStyleSheet =
    "QTreeView { background: transparent; border: none; color: #D7DCE2; outline: none; show-decoration-selected: 0; }"
    "QTreeView::viewport { background: transparent; }"
    "QTreeView::item { border: none; outline: none; }"
    "QTreeView::item:selected { background: transparent; border: none; outline: none; }"
    "QTreeView::item:hover { background: transparent; border: none; outline: none; }"
    "QTreeView::branch:selected { background: transparent; }"
    "QTreeView::branch:has-children:selected { background: transparent; }"
    "QTreeView QScrollBar:vertical { background: transparent; width: 6px; margin: 0 2px 0 0; }"
    "QTreeView QScrollBar::handle:vertical { background-color: transparent; border-radius: 3px; min-height: 32px; }"
    "QTreeView QScrollBar::handle:vertical:hover { background-color: transparent; }"
    "QTreeView QScrollBar:vertical:disabled { background: transparent; }"
    "QTreeView QScrollBar::add-line:vertical,QTreeView QScrollBar::sub-line:vertical { height: 0; background: "
    "transparent; border: none; }"
    "QTreeView QScrollBar::add-page:vertical,QTreeView QScrollBar::sub-page:vertical { background: transparent; }"
    "QTreeView QScrollBar:horizontal { height: 0; background: transparent; }";

// setupScrollBarFade swaps these two handle styles onto the vertical bar. Both keep the same
// radius and minimum height and differ only in colour, so fading the handle never changes the
// bar's size or the layout.
const char* const kHandleHiddenStyle =
    "QScrollBar::handle:vertical { background-color: transparent; border-radius: 3px; min-height: 32px; }"
    "QScrollBar::handle:vertical:hover { background-color: transparent; }";
// The visible handle is semi-transparent and turns more opaque under the mouse.
const char* const kHandleShownStyle =
    "QScrollBar::handle:vertical { background-color: rgba(124,131,151,153); border-radius: 3px; min-height: 32px; }"
    "QScrollBar::handle:vertical:hover { background-color: rgba(124,131,151,199); }";

} // namespace

// The eye and delete flags are set in the initializer list, before setupUi runs, because setupUi
// hands them to the row delegate.
StudySeriesListWidget::StudySeriesListWidget(QWidget* parent, DisplaySetCallback displaySetClicked,
                                             bool showEyeButton, bool showDeleteButton,
                                             DisplaySetCallback displaySetDeleteClicked,
                                             DisplaySetGroupCallback displaySetGroupDeleteClicked)
    : QWidget(parent), displaySetClickedCallback(std::move(displaySetClicked)),
      displaySetDeleteClickedCallback(std::move(displaySetDeleteClicked)),
      displaySetGroupDeleteClickedCallback(std::move(displaySetGroupDeleteClicked)), showEyeButton(showEyeButton),
      showDeleteButton(showDeleteButton)
{
    // The layout must exist before setupUi, which reaches it through layout() to add the tree.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setupUi();
}

StudySeriesListWidget::~StudySeriesListWidget() = default;

void StudySeriesListWidget::setupUi()
{
    treeView = new QTreeView(this);
    treeView->setHeaderHidden(true);
    // Group rows draw their own toggle through StudyGroupItemWidget, so the view draws no branch
    // decoration and uses no indentation.
    treeView->setRootIsDecorated(false);
    treeView->setItemsExpandable(true);
    // Double-clicks do not toggle groups; the group widget's toggle handler calls setExpanded
    // instead.
    treeView->setExpandsOnDoubleClick(false);
    treeView->setAllColumnsShowFocus(false);
    treeView->setFocusPolicy(Qt::NoFocus);
    treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The bar always takes its space, so the viewport width stays the same as content grows or
    // shrinks; whether the handle shows is decided by the handle styles instead.
    treeView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    treeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-pixel scrolling, because group rows and the 64px series rows have different heights.
    treeView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeView->setIndentation(0);
    // Tracking is turned on for both the view and its viewport, so move events arrive without a
    // pressed button and reach the filter installed below for hover handling.
    treeView->setMouseTracking(true);
    treeView->setStyleSheet(QString::fromLatin1(kTreeStyleSheet));
    setupScrollBarFade();

    // The model and the delegate are parented to the tree, so both are destroyed with it.
    itemModel = new QStandardItemModel(treeView);
    treeView->setModel(itemModel);
    rowDelegate = new DisplaySetRowDelegate(treeView);
    rowDelegate->updateActionButtonsVisible(showEyeButton, showDeleteButton);
    treeView->setItemDelegate(rowDelegate);

    treeView->viewport()->setMouseTracking(true);
    // Mouse events on the viewport go to this widget's eventFilter.
    treeView->viewport()->installEventFilter(this);
    treeView->header()->setStretchLastSection(true);

    // The group widget, if one is bound yet, mirrors the new state. Binding is deferred and
    // coalesced, because an expand or collapse moves which groups are in view. For example,
    // expandAll over 50 groups emits 50 signals but starts only one timer.
    QObject::connect(treeView, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (auto* row = dynamic_cast<StudyGroupItemWidget*>(treeView->indexWidget(index))) row->updateExpanded(true);
        scheduleBindVisibleGroupRows();
    });
    QObject::connect(treeView, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (auto* row = dynamic_cast<StudyGroupItemWidget*>(treeView->indexWidget(index))) row->updateExpanded(false);
        scheduleBindVisibleGroupRows();
    });
    // Scrolling binds at once rather than deferred, so that groups scrolling into view get their
    // widget before they are painted.
    QObject::connect(treeView->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this] { bindVisibleGroupRows(); });
    // The delegate paints the current row, so both the old and the new row are repainted.
    // Selection signals are blocked during a rebuild, so this does not fire then.
    QObject::connect(treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex& current, const QModelIndex& previous) {
                         repaintDisplaySetRow(previous);
                         repaintDisplaySetRow(current);
                     });
    // Group rows have no display set and are ignored. The callback gets a copy, so it still holds
    // valid data if it calls updateSeriesGroups, which replaces seriesGroups.
    QObject::connect(treeView, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const services::models::DisplaySet* displaySet = displaySetForIndex(index);
        if (displaySet && displaySetClickedCallback) {
            const services::models::DisplaySet copy = *displaySet;
            displaySetClickedCallback(copy);
        }
    });
    // The cast holds because the constructor installed a QVBoxLayout; stretch 1 lets the tree fill
    // the widget.
    static_cast<QVBoxLayout*>(layout())->addWidget(treeView, 1);
}

void StudySeriesListWidget::setupScrollBarFade()
{
    QScrollBar* bar = treeView->verticalScrollBar();
    if (!bar) return;
    // Single-shot timer: the handle hides 700 ms after the last scroll activity.
    auto* fade = new QTimer(treeView);
    fade->setSingleShot(true);
    fade->setInterval(700);
    // The handle starts out hidden.
    bar->setStyleSheet(QString::fromLatin1(kHandleHiddenStyle));
    auto show = [bar] { bar->setStyleSheet(QString::fromLatin1(kHandleShownStyle)); };
    // Each value change or scroll action shows the handle and restarts the countdown, so the
    // handle stays visible while scrolling goes on.
    QObject::connect(bar, &QScrollBar::valueChanged, this, [show, fade] {
        show();
        fade->start();
    });
    QObject::connect(bar, &QScrollBar::actionTriggered, this, [show, fade] {
        show();
        fade->start();
    });
    // While the slider is held the countdown is stopped; releasing it starts the countdown again.
    QObject::connect(bar, &QScrollBar::sliderPressed, this, [show, fade] {
        show();
        fade->stop();
    });
    QObject::connect(bar, &QScrollBar::sliderReleased, fade, [fade] { fade->start(); });
    QObject::connect(fade, &QTimer::timeout, bar,
                     [bar] { bar->setStyleSheet(QString::fromLatin1(kHandleHiddenStyle)); });
}

bool StudySeriesListWidget::updateSeriesGroups(const QList<StandaloneSeriesGroup>& groups)
{
    QString rememberedUid;
    if (treeView) {
        // The current series is read before seriesGroups is replaced, because displaySetForIndex
        // looks it up in seriesGroups.
        if (const services::models::DisplaySet* current = displaySetForIndex(treeView->currentIndex())) {
            rememberedUid = current->seriesInstanceUid;
        }
    }
    seriesGroups = groups;
    rebuildModel(rememberedUid);
    // Counts group rows, so a group with no display sets still makes this true.
    return itemModel && itemModel->rowCount() > 0;
}

void StudySeriesListWidget::storeRowState(const QString& key, const DisplaySetRowCache& state)
{
    // A second store under the same key replaces the earlier state.
    rowStateByKey.insert(key, state);
}

void StudySeriesListWidget::rebuildModel(const QString& rememberedSeriesUid)
{
    if (!itemModel || !treeView) return;
    QScrollBar* bar = treeView->verticalScrollBar();
    // The scroll position is saved here and restored once the new rows are laid out.
    const int scrollValue = bar ? bar->value() : 0;
    QItemSelectionModel* selection = treeView->selectionModel();
    // Blocking keeps clear() and setCurrentIndex from emitting currentChanged with indexes that
    // are stale or half built. The earlier blocked state is restored at the end, so a caller's own
    // blocking is kept.
    const bool wasBlocked = selection->blockSignals(true);
    // While this is set, bindVisibleGroupRows returns early, which covers the valueChanged from
    // the setValue below. Binds deferred by expandAll run after the flag is cleared.
    rebuilding = true;
    treeView->setUpdatesEnabled(false);
    treeView->viewport()->setUpdatesEnabled(false);

    // Harvest what the rows show, so that a regrouping never loses it.
    for (auto it = rowIndexesByKey.cbegin(); it != rowIndexesByKey.cend(); ++it) {
        for (const QPersistentModelIndex& row : it.value()) {
            if (!row.isValid()) continue;
            // The stored entry is merged: the percent always comes from the row, and the thumbnail
            // only when the row has one, so an older stored thumbnail survives a row without one.
            // Only the first valid row per key is read, since all rows of a key get the same
            // updates.
            DisplaySetRowCache state = rowStateByKey.value(it.key());
            state.cachedPercent = std::clamp(row.data(CachedPercentRole).toInt(), 0, 100);
            const QImage thumbnail = row.data(ThumbnailRole).value<QImage>();
            if (!thumbnail.isNull()) state.thumbnail = thumbnail;
            storeRowState(it.key(), state);
            break;
        }
    }

    // clear() invalidates every persistent index, so the maps and all hover, press, armed and drag
    // state are reset, leaving nothing that points at the old rows.
    rowIndexesByKey.clear();
    rowIndexBySeriesId.clear();
    hoveredRowIndex = hoveredEyeIndex = hoveredDeleteIndex = armedDeleteIndex = QPersistentModelIndex();
    pressedEyeIndex = pressedDeleteIndex = dragStartIndex = QPersistentModelIndex();
    dragStartPosition = QPoint(0, 0);
    itemModel->clear();

    // Items are filled before they join the model, so building sends one insertion per group.
    const int rowHeight = groupRowHeight();
    QList<QStandardItem*> groupItems;
    groupItems.reserve(seriesGroups.size());
    for (const StandaloneSeriesGroup& group : seriesGroups) {
        auto* groupItem = new QStandardItem();
        // Group rows cannot be selected, so the single selection and the current index land on
        // series rows.
        groupItem->setFlags(groupItem->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsSelectable));
        groupItem->setData(QSize(0, rowHeight), Qt::SizeHintRole);
        QList<QStandardItem*> children;
        children.reserve(group.displaySets.size());
        for (qsizetype i = 0; i < group.displaySets.size(); ++i) {
            const services::models::DisplaySet& displaySet = group.displaySets[i];
            auto* item = new QStandardItem();
            item->setFlags((item->flags() & ~Qt::ItemIsEditable) | Qt::ItemIsSelectable);
            item->setData(QSize(0, 64), Qt::SizeHintRole);
            // For a group of 3 sets, i=0 gets first=true and i=2 gets last=true; a single set gets
            // both.
            applyDisplaySetRowData(item, displaySet, i == 0, i == group.displaySets.size() - 1);
            // The remembered state overrides the 0 percent that applyDisplaySetRowData set.
            const auto state = rowStateByKey.constFind(displaySetKey(displaySet));
            if (state != rowStateByKey.constEnd()) {
                item->setData(state->cachedPercent, CachedPercentRole);
                if (!state->thumbnail.isNull()) item->setData(state->thumbnail, ThumbnailRole);
            }
            children.append(item);
        }
        if (!children.isEmpty()) groupItem->appendRows(children);
        groupItems.append(groupItem);
    }
    if (!groupItems.isEmpty()) itemModel->invisibleRootItem()->appendRows(groupItems);

    // Second pass, after the rows are in the model, because only then do valid indexes exist. Rows
    // with an empty key are not tracked, so progress and image updates cannot reach them. When a
    // UID appears in several rows, each later row replaces the earlier one in rowIndexBySeriesId.
    for (int g = 0; g < itemModel->rowCount() && g < seriesGroups.size(); ++g) {
        const QModelIndex groupIndex = itemModel->index(g, 0);
        if (!groupIndex.isValid()) continue;
        const QList<services::models::DisplaySet>& displaySets = seriesGroups[g].displaySets;
        for (int i = 0; i < itemModel->rowCount(groupIndex) && i < displaySets.size(); ++i) {
            const QModelIndex row = itemModel->index(i, 0, groupIndex);
            if (!row.isValid()) continue;
            const QString key = displaySetKey(displaySets[i]);
            if (!key.isEmpty()) rowIndexesByKey[key].append(QPersistentModelIndex(row));
            if (!displaySets[i].seriesInstanceUid.isEmpty()) {
                rowIndexBySeriesId.insert(displaySets[i].seriesInstanceUid, QPersistentModelIndex(row));
            }
        }
    }
    // Every group is expanded after each rebuild; earlier collapse state is not kept.
    treeView->expandAll();

    // An empty or unknown UID gives an invalid index, so the first series of the first group is
    // chosen instead. If that group is empty, no current row is set.
    QModelIndex current = rowIndexBySeriesId.value(rememberedSeriesUid);
    if (!current.isValid()) {
        const QModelIndex firstGroup = itemModel->index(0, 0);
        if (firstGroup.isValid()) current = itemModel->index(0, 0, firstGroup);
    }
    if (current.isValid()) treeView->setCurrentIndex(current);

    // Forces layout now, so the scroll range fits the new rows before the old value is restored;
    // setValue clamps the value if the content got shorter.
    treeView->doItemsLayout();
    if (bar) bar->setValue(scrollValue);
    rebuilding = false;
    // Binds after the flag is cleared, while painting is still off, so group widgets are in place
    // before the first paint.
    bindVisibleGroupRows();
    treeView->viewport()->setUpdatesEnabled(true);
    treeView->setUpdatesEnabled(true);
    treeView->viewport()->update();
    selection->blockSignals(wasBlocked);
}

// Resets every hover, armed and hidden role and sets the percent to 0; the caller applies any
// cached state afterwards.
void StudySeriesListWidget::applyDisplaySetRowData(QStandardItem* item,
                                                   const services::models::DisplaySet& displaySet, bool first,
                                                   bool last) const
{
    if (!item) return;
    item->setData(false, HiddenRole);
    item->setData(0, CachedPercentRole);
    item->setData(displaySet.seriesNumber, SeriesNumberRole);
    item->setData(displaySet.modality, ModalityRole);
    item->setData(displaySet.seriesDescription, SeriesDescriptionRole);
    item->setData(qint64(displaySet.imageIds.size()), ImageCountRole);
    item->setData(first, FirstInGroupRole);
    item->setData(last, LastInGroupRole);
    item->setData(true, SeriesRowRole);
    item->setData(false, EyeHoveredRole);
    item->setData(false, DeleteHoveredRole);
    item->setData(false, DeleteArmedRole);
    item->setData(false, RowHoveredRole);
}

void StudySeriesListWidget::bindGroupRowWidget(const QModelIndex& index, const StandaloneSeriesGroup& group)
{
    if (!treeView || !index.isValid()) return;
    // Made on the viewport, where the view would otherwise move it (and style it again).
    auto* row = new StudyGroupItemWidget(treeView->viewport());
    row->update(group);
    row->updateExpanded(treeView->isExpanded(index));
    // Toggling flips expansion of this index; the expanded or collapsed handler in setupUi then
    // updates the widget.
    const QModelIndex rowIndex = index;
    row->setToggleHandler([this, rowIndex] {
        if (!treeView || !rowIndex.isValid()) return;
        treeView->setExpanded(rowIndex, !treeView->isExpanded(rowIndex));
    });
    // The handler captures a copy of the group's display sets as they were when it was bound, and
    // passes nothing for an empty group.
    const QList<services::models::DisplaySet> displaySets = group.displaySets;
    row->setDeleteHandler([this, displaySets] {
        if (displaySetGroupDeleteClickedCallback && !displaySets.isEmpty()) {
            displaySetGroupDeleteClickedCallback(displaySets);
        }
    });
    // The view takes ownership of the widget and places it over the group row.
    treeView->setIndexWidget(index, row);
}

int StudySeriesListWidget::groupRowHeight()
{
    // Returns the cached height once measured; with no tree and nothing cached it returns 0.
    if (groupRowHeightCache > 0 || !treeView) return groupRowHeightCache;
    // Every group row has the same height: fixed-size controls and single-line labels.
    StudyGroupItemWidget prototype(treeView);
    prototype.hide();
    StandaloneSeriesGroup sample;
    sample.title = QStringLiteral("Ag");
    sample.date = QStringLiteral("20240101");
    sample.modalities = {QStringLiteral("CT")};
    prototype.update(sample);
    prototype.ensurePolished();
    // Children are polished too, so their style-sheet sizes count in the size hint.
    for (QWidget* child : prototype.findChildren<QWidget*>()) child->ensurePolished();
    groupRowHeightCache = prototype.sizeHint().height();
    return groupRowHeightCache;
}

void StudySeriesListWidget::scheduleBindVisibleGroupRows()
{
    // Calls made before the timer fires merge into one bind; the flag is cleared just before that
    // bind runs.
    if (bindScheduled) return;
    bindScheduled = true;
    QTimer::singleShot(0, this, [this] {
        bindScheduled = false;
        bindVisibleGroupRows();
    });
}

void StudySeriesListWidget::bindVisibleGroupRows()
{
    if (rebuilding || !treeView || !itemModel || itemModel->rowCount() == 0) return;
    // Rows coming into view are bound as the scroll bar moves, before they are painted.
    const QRect viewport = treeView->viewport()->rect();
    const int top = viewport.top();
    const int bottom = viewport.bottom();

    // The item at the viewport's top edge is walked up to its group. If nothing is there, the scan
    // starts at group 0.
    QModelIndex first = treeView->indexAt(QPoint(viewport.center().x(), top));
    while (first.isValid() && first.parent().isValid()) first = first.parent();
    int start = first.isValid() ? first.row() : 0;
    while (start > 0 && treeView->visualRect(itemModel->index(start - 1, 0)).bottom() >= top) --start;

    // Rows are found first and bound afterwards: binding schedules a relayout, which the next
    // visualRect() would otherwise run once per row.
    QList<int> unbound;
    for (int g = start; g < itemModel->rowCount() && g < seriesGroups.size(); ++g) {
        const QModelIndex groupIndex = itemModel->index(g, 0);
        // Stops at the first group that starts below the viewport. Groups that already have a
        // widget are skipped, so each scroll binds only newly visible groups; widgets are never
        // removed here.
        if (treeView->visualRect(groupIndex).top() > bottom) break;
        if (!treeView->indexWidget(groupIndex)) unbound.append(g);
    }
    // seriesGroups[g] is in range because the loop above bounded g by its size.
    for (int g : unbound) bindGroupRowWidget(itemModel->index(g, 0), seriesGroups[g]);
}

void StudySeriesListWidget::updateDisplaySetCachedProgress(const QString& key, int percent)
{
    if (key.isEmpty() || !itemModel || !treeView) return;
    // For example, 130 becomes 100 and -5 becomes 0. The value is stored even when no row shows
    // the key, so the next rebuild applies it.
    const int clamped = std::clamp(percent, 0, 100);
    rowStateByKey[key].cachedPercent = clamped;
    for (const QPersistentModelIndex& row : rowIndexesByKey.value(key)) {
        // Only series rows under a group are updated and repainted.
        if (!row.isValid() || !row.parent().isValid()) continue;
        itemModel->setData(row, clamped, CachedPercentRole);
        repaintDisplaySetRow(row);
    }
}

void StudySeriesListWidget::updateDisplaySetImage(const QString& key, const QImage& image)
{
    if (key.isEmpty() || !treeView) return;
    QImage copy = image;
    // The stored copy has a device pixel ratio of 1.0, whatever the ratio of the source image.
    copy.setDevicePixelRatio(1.0);
    // Kept even while no row shows the series (filtered out), so the row shows it when it returns.
    rowStateByKey[key].thumbnail = copy;
    if (!itemModel) return;
    for (const QPersistentModelIndex& row : rowIndexesByKey.value(key)) {
        if (!row.isValid() || !row.parent().isValid()) continue;
        itemModel->setData(row, copy, ThumbnailRole);
        repaintDisplaySetRow(row);
    }
}

void StudySeriesListWidget::selectDisplaySetBySeriesId(const QString& seriesInstanceUid)
{
    if (seriesInstanceUid.isEmpty() || !treeView) return;
    const QPersistentModelIndex row = rowIndexBySeriesId.value(seriesInstanceUid);
    // An unknown UID leaves the current row unchanged; a known one emits currentChanged, which
    // repaints both rows.
    if (row.isValid()) treeView->setCurrentIndex(row);
}

QTreeView* StudySeriesListWidget::tree() const
{
    return treeView;
}

QStandardItemModel* StudySeriesListWidget::model() const
{
    return itemModel;
}

DisplaySetRowDelegate* StudySeriesListWidget::delegate() const
{
    return rowDelegate;
}

QModelIndex StudySeriesListWidget::rowForSeriesId(const QString& seriesInstanceUid) const
{
    // Unknown or empty UIDs give an invalid index.
    return rowIndexBySeriesId.value(seriesInstanceUid);
}

const services::models::DisplaySet* StudySeriesListWidget::displaySetForIndex(const QModelIndex& index) const
{
    // Only leaf rows under a group map to a display set, found by (group row, row) in
    // seriesGroups. This relies on the model mirroring seriesGroups' order, which rebuildModel
    // builds. The pointer stays valid until seriesGroups is replaced.
    if (!itemModel || !index.isValid() || itemModel->hasChildren(index) || !index.parent().isValid()) return nullptr;
    const int group = index.parent().row();
    if (group < 0 || group >= seriesGroups.size()) return nullptr;
    const QList<services::models::DisplaySet>& displaySets = seriesGroups[group].displaySets;
    if (index.row() < 0 || index.row() >= displaySets.size()) return nullptr;
    return &displaySets[index.row()];
}

bool StudySeriesListWidget::isDisplaySetRow(const QModelIndex& index) const
{
    // Also requires SeriesRowRole, which applyDisplaySetRowData sets on every series row.
    return itemModel && index.isValid() && index.parent().isValid() && !itemModel->hasChildren(index) &&
           index.data(SeriesRowRole).toBool();
}

void StudySeriesListWidget::repaintDisplaySetRow(const QModelIndex& index) const
{
    if (!treeView || !itemModel || !index.isValid() || itemModel->hasChildren(index) || !index.parent().isValid()) {
        return;
    }
    // Repaints only the row's rectangle; group rows and invalid indexes are ignored above.
    treeView->viewport()->update(treeView->visualRect(index));
}
