#pragma once

#include "services/models/SegmentationListData.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The segmentation page of the right panel: a header with create and import, a task row while
// the controller imports or processes, and one card per segmentation with its segment rows.
// Every push rebuilds the cards from the stored list and the few interface states kept here
// (expanded cards, a pending delete confirmation, hover reveals held back after a rename). An
// open name edit is carried over into the rebuilt card, so a background update never loses
// what the user is typing.
class StandaloneSegmentationPanelView : public QWidget {
    Q_OBJECT

public:
    using SimpleCallback = std::function<void()>;
    using SegmentationCallback = std::function<void(const QString& segmentationId)>;
    using SegmentCallback = std::function<void(const QString& segmentationId, int segmentIndex)>;
    using RenameSegmentationCallback = std::function<void(const QString& segmentationId, const QString& name)>;
    using RenameSegmentCallback =
        std::function<void(const QString& segmentationId, int segmentIndex, const QString& name)>;
    using SegmentVisibilityCallback =
        std::function<void(const QString& segmentationId, int segmentIndex, bool visible)>;

    explicit StandaloneSegmentationPanelView(QWidget* parent = nullptr);
    ~StandaloneSegmentationPanelView() override;

    void updateSegmentations(const services::models::SegmentationListData& data);
    void updateImporting(bool importing, const QString& detail);
    void updateProcessing(bool processing, const QString& title, const QString& detail);
    void updateOpeningSegmentation3D(const QString& segmentationId);
    void refreshTexts();
    void updateTexts();
    void refreshSegmentationCards();
    void clearSegmentationCards() const;
    QString segmentUiKey(const QString& segmentationId, int segmentIndex) const;

    void updateCreateSegmentationCallback(SimpleCallback callback);
    void updateImportSegmentationCallback(SimpleCallback callback);
    void updateAiSegmentationCallback(SimpleCallback callback);
    void updateApplySegmentationCallback(SegmentationCallback callback);
    void updateExportSegmentationCallback(SegmentationCallback callback);
    void updateShowSegmentation3DCallback(SegmentationCallback callback);
    void updateDeleteSegmentationCallback(SegmentationCallback callback);
    void updateAddSegmentCallback(SegmentationCallback callback);
    void updateSelectSegmentCallback(SegmentCallback callback);
    void updateRenameSegmentationCallback(RenameSegmentationCallback callback);
    void updateRenameSegmentCallback(RenameSegmentCallback callback);
    void updateDeleteSegmentCallback(SegmentCallback callback);
    void updateSegmentVisibilityCallback(SegmentVisibilityCallback callback);

private:
    void setupUi();
    void rebuildCards();
    QWidget* createTaskRow(QWidget* content) const;
    void dropVanishedDeleteConfirmations();

    QVBoxLayout* cardsLayout = nullptr;
    QList<services::models::SegmentationListItem> segmentations;
    QString activeSegmentationId;
    std::optional<int> activeSegmentIndex;
    QToolButton* createButton = nullptr;
    QToolButton* moreButton = nullptr;
    QLabel* titleLabel = nullptr;
    QAction* importNiiAction = nullptr;
    bool processing = false;
    QString processingTitle;
    QString processingDetail;
    QString openingSegmentation3DId;
    QSet<QString> expandedSegmentationIds;
    QSet<QString> suppressedSegmentRevealKeys;
    QSet<QString> pendingSegmentDeleteKeys;
    QSet<QString> pendingSegmentationDeleteIds;
    QSet<QString> suppressedHeaderRevealIds;

    SimpleCallback createSegmentationCallback;
    SimpleCallback importSegmentationCallback;
    SimpleCallback aiSegmentationCallback;
    SegmentationCallback applySegmentationCallback;
    SegmentationCallback exportSegmentationCallback;
    SegmentationCallback showSegmentation3DCallback;
    SegmentationCallback deleteSegmentationCallback;
    SegmentationCallback addSegmentCallback;
    SegmentCallback selectSegmentCallback;
    RenameSegmentationCallback renameSegmentationCallback;
    RenameSegmentCallback renameSegmentCallback;
    SegmentCallback deleteSegmentCallback;
    SegmentVisibilityCallback segmentVisibilityCallback;

    QScrollArea* scrollArea = nullptr;
    // Functions handed to the cards of one rebuild act only while that rebuild's cards are shown.
    quint64 cardGeneration = 0;
    bool rebuilding = false;
    bool rebuildAgain = false;
};
