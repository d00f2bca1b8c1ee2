#pragma once

#include "ui/leftpanel/StudyListRecords.h"

#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QWidget>

#include <functional>

class DisplaySetRowDelegate;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

// Percentage and thumbnail of one display set, kept across regroupings.
struct DisplaySetRowCache {
    int cachedPercent = 0;
    QImage thumbnail;
};

// The study list: one group row (a StudyGroupItemWidget) per group and one painted series row
// per display set. Turns pointer input into the list's user actions (open, two-click delete,
// eye toggle, group toggle and delete, drag onto a viewport) and keeps each series' thumbnail
// and caching percentage across rebuilds.
class StudySeriesListWidget : public QWidget {
    Q_OBJECT

public:
    using DisplaySetCallback = std::function<void(const services::models::DisplaySet&)>;
    using DisplaySetGroupCallback = std::function<void(const QList<services::models::DisplaySet>&)>;

    StudySeriesListWidget(QWidget* parent, DisplaySetCallback displaySetClicked, bool showEyeButton,
                          bool showDeleteButton, DisplaySetCallback displaySetDeleteClicked,
                          DisplaySetGroupCallback displaySetGroupDeleteClicked);
    ~StudySeriesListWidget() override;

    // Shows the groups; true when the list has at least one row.
    bool updateSeriesGroups(const QList<StandaloneSeriesGroup>& groups);
    void updateDisplaySetCachedProgress(const QString& key, int percent);
    void updateDisplaySetImage(const QString& key, const QImage& image);
    void selectDisplaySetBySeriesId(const QString& seriesInstanceUid);

    DisplaySetCallback displaySetClickedCallback;
    DisplaySetCallback displaySetDeleteClickedCallback;
    DisplaySetGroupCallback displaySetGroupDeleteClickedCallback;

    QTreeView* tree() const;
    QStandardItemModel* model() const;
    DisplaySetRowDelegate* delegate() const;
    // The first row showing the series; invalid when none does.
    QModelIndex rowForSeriesId(const QString& seriesInstanceUid) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void setupScrollBarFade();
    void rebuildModel(const QString& rememberedSeriesUid);
    void bindGroupRowWidget(const QModelIndex& index, const StandaloneSeriesGroup& group);
    // Group row widgets are made for the rows in or near the viewport only, as they come into
    // view, so that a rebuild of a large library stays fast.
    void bindVisibleGroupRows();
    void scheduleBindVisibleGroupRows();
    int groupRowHeight();
    void applyDisplaySetRowData(QStandardItem* item, const services::models::DisplaySet& displaySet, bool first,
                                bool last) const;
    const services::models::DisplaySet* displaySetForIndex(const QModelIndex& index) const;
    bool isDisplaySetRow(const QModelIndex& index) const;
    void clearPressState();
    void toggleRowHidden(const QModelIndex& index);
    void handleDeleteClicked(const QModelIndex& index);
    void updateHoverState(const QPoint& point);
    void startDisplaySetDrag(const QModelIndex& index);
    void disarmDelete();
    void setDeleteArmed(const QModelIndex& index, bool armed);
    void setRowHovered(const QModelIndex& index, bool hovered);
    void setEyeHovered(const QModelIndex& index, bool hovered);
    void setDeleteHovered(const QModelIndex& index, bool hovered);
    void setRowRole(const QModelIndex& index, int role, bool value);
    void repaintDisplaySetRow(const QModelIndex& index) const;
    void storeRowState(const QString& key, const DisplaySetRowCache& state);

    QTreeView* treeView = nullptr;
    DisplaySetRowDelegate* rowDelegate = nullptr;
    QStandardItemModel* itemModel = nullptr;
    QList<StandaloneSeriesGroup> seriesGroups;
    QHash<QString, QList<QPersistentModelIndex>> rowIndexesByKey;
    QHash<QString, QPersistentModelIndex> rowIndexBySeriesId;
    QHash<QString, DisplaySetRowCache> rowStateByKey;
    bool showEyeButton = false;
    bool showDeleteButton = true;
    QPersistentModelIndex pressedEyeIndex;
    QPersistentModelIndex pressedDeleteIndex;
    QPersistentModelIndex dragStartIndex;
    QPoint dragStartPosition;
    QPersistentModelIndex hoveredEyeIndex;
    QPersistentModelIndex hoveredDeleteIndex;
    QPersistentModelIndex hoveredRowIndex;
    QPersistentModelIndex armedDeleteIndex;
    int groupRowHeightCache = 0;
    bool bindScheduled = false;
    bool rebuilding = false;
};
