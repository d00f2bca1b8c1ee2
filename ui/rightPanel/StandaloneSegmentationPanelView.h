#pragma once

#include "services/models/SegmentationListData.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct SegmentationPreview;

namespace segmentationPanel {
struct SegmentNameEditState;
}

// The segmentation page of the right panel: a header with create and import, a task row while
// the controller imports or processes, and one card per segmentation with its segment rows.
// Every push rebuilds the cards from the stored list and the few interface states kept here
// (expanded cards, a pending delete confirmation, hover reveals held back after a rename); a card
// whose contents did not change is kept as it is. An open name edit is carried over into a
// rebuilt card, so a background update never loses what the user is typing.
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
    // One shown card: the signature of what it shows, and the flag its functions check before
    // acting (cleared when the card is dropped).
    struct CardEntry {
        QPointer<QWidget> widget;
        QString signature;
        std::shared_ptr<bool> alive;
    };

    void setupUi();
    void rebuildCards();
    QWidget* createCard(QWidget* content, const SegmentationPreview& preview, const std::shared_ptr<bool>& alive);
    QWidget* createTaskRow(QWidget* content) const;
    QString cardSignature(const SegmentationPreview& preview) const;
    std::optional<segmentationPanel::SegmentNameEditState> openNameEdit();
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
    mutable QHash<QString, CardEntry> cardEntries; // by segmentation id
    quint64 scrollGeneration = 0;
    bool rebuildAllCards = false;
    bool rebuilding = false;
    bool rebuildAgain = false;
};
