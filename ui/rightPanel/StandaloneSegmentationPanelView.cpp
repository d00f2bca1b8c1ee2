/*
 * Shows the segmentation list as a scrolling column of cards under a header with create and import
 * controls, with an optional busy task row above the cards. updateSegmentations and the processing
 * and 3D-opening setters store state and then call refreshSegmentationCards. That method guards
 * against reentry and runs rebuildCards, which compares each card's signature with the one it was
 * built from, keeps unchanged cards and makes new ones with createCard. UI state that must outlive
 * single cards lives in the view's sets, keyed by segmentation id or segmentUiKey: expanded cards,
 * pending delete confirmations and suppressed reveals. Card callbacks reach that state, and the
 * controller's callbacks, only through a shared liveness flag that a dropped card loses.
 */
#include "ui/rightPanel/StandaloneSegmentationPanelView.h"

#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"
#include "services/language/LanguageService.h"
#include "ui/common/PlainTextToolTip.h"
#include "ui/common/UiText.h"
#include "ui/rightPanel/AutoHideScrollBar.h"
#include "ui/rightPanel/SegmentationCard.h"
#include "ui/rightPanel/SegmentationPanelWidgets.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using services::models::SegmentationListData;
using services::models::SegmentationListItem;
using services::models::SegmentListItem;
namespace segmentationConfig = render::tools::stateManagement::segmentation::config;

namespace {

using ui::uiText;

// Used for any segment index below 1 and whenever the lookup gives no valid color.
const QColor kFallbackColor(QStringLiteral("#8D98A8"));

// The task row's detail, often a file path: elided in the middle so that both the start of the
// path and the file name stay readable; the whole text in the tool tip.
class TaskDetailLabel : public QLabel {
public:
    // fullText is kept so that each resize elides from the whole text, not from an already
    // shortened one.
    TaskDetailLabel(const QString& text, QWidget* parent) : QLabel(parent), fullText(text)
    {
        setTextFormat(Qt::PlainText);
        // The tool tip carries the constructor's text in full.
        setToolTip(ui::plainTextToolTip(text));
        updateElidedText();
    }
    ~TaskDetailLabel() override = default;

    QString fullText;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        updateElidedText();
    }

private:
    // Elides from fullText to the label's current width; runs at construction and on every resize.
    void updateElidedText() { setText(fontMetrics().elidedText(fullText, Qt::ElideMiddle, std::max(0, width()))); }
};

// Auto-raise makes the button draw its frame only while the mouse is over it.
QToolButton* createHeaderToolButton(QWidget* parent, const QString& iconName, const QColor& color,
                                    const QString& toolTip)
{
    QToolButton* button = segmentationPanel::createIconToolButton(parent, iconName, color, toolTip);
    button->setAutoRaise(true);
    return button;
}

// Index 0 and negatives return the fallback without touching the lookup table. Otherwise the
// default table is ensured, and the color is looked up with the first argument fixed at 0. A
// missing or unparsable hex string also gives the fallback.
QColor segmentColor(int segmentIndex)
{
    if (segmentIndex < 1) return kFallbackColor;
    segmentationConfig::ensureDefaultColorLUT();
    const std::optional<QString> hex = segmentationConfig::getSegmentIndexColorHex(0, segmentIndex);
    if (!hex) return kFallbackColor;
    const QColor color(*hex);
    return color.isValid() ? color : kFallbackColor;
}

// Hidden now so it leaves the screen at once; deletion waits for the event loop. A rebuild can be
// started from a handler inside a card it drops, and deleting that card at once would destroy it
// while its own handler still runs.
void dropWidgetLater(QWidget* widget)
{
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

// An empty label shows as "--", and unnamed segments get a localized name formatted with their
// index. A segment is marked active only inside the active card and only when its index equals
// activeSegmentIndex. An empty activeSegmentIndex therefore marks no segment.
SegmentationPreview buildPreview(const SegmentationListItem& item, const QString& activeSegmentationId,
                                 const std::optional<int>& activeSegmentIndex)
{
    SegmentationPreview preview;
    preview.segmentationId = item.segmentationId;
    preview.label = item.label.isEmpty() ? QStringLiteral("--") : item.label;
    preview.active = item.segmentationId == activeSegmentationId;
    preview.notStored = item.notStored;
    preview.labels.reserve(item.segments.size());
    for (const SegmentListItem& segment : item.segments) {
        SegmentLabelPreview label;
        label.segmentationId = item.segmentationId;
        label.segmentIndex = segment.segmentIndex;
        label.name = segment.label.isEmpty()
                         ? services::LanguageService::instance().formatText(
                               QStringLiteral("segmentation.naming.segment"), {segment.segmentIndex})
                         : segment.label;
        label.visible = segment.visible;
        label.active = preview.active && activeSegmentIndex && *activeSegmentIndex == segment.segmentIndex;
        label.color = segmentColor(segment.segmentIndex);
        preview.labels << label;
    }
    return preview;
}

} // namespace

StandaloneSegmentationPanelView::StandaloneSegmentationPanelView(QWidget* parent) : QWidget(parent)
{
    setupUi();
}

StandaloneSegmentationPanelView::~StandaloneSegmentationPanelView() = default;

// Called once from the constructor. Later methods null-check titleLabel, createButton, moreButton,
// importNiiAction, scrollArea and cardsLayout, and this is where those pointers are set.
void StandaloneSegmentationPanelView::setupUi()
{
    setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 4, 16);
    layout->setSpacing(12);

    auto* header = new QWidget(this);
    header->setFixedHeight(24);
    header->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 14, 0);
    headerLayout->setSpacing(6);

    titleLabel = new QLabel(uiText("right.segmentation.title"), header);
    titleLabel->setObjectName(QStringLiteral("segmentationTitleLabel"));
    titleLabel->setStyleSheet(
        QStringLiteral("color: #D7DCE2; font-size: 13px; font-weight: 600; background: transparent;"));
    titleLabel->setFixedHeight(24);
    titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerLayout->addWidget(titleLabel, 1);

    createButton = createHeaderToolButton(header, QStringLiteral("icon_plus.svg"), QColor(QStringLiteral("#20D7E5")),
                                          uiText("right.segmentation.create"));
    createButton->setObjectName(QStringLiteral("segmentationCreateButton"));
    // The callback field is read at click time, so a callback set later still takes effect; an
    // unset one makes the click do nothing.
    connect(createButton, &QToolButton::clicked, this, [this] {
        if (createSegmentationCallback) createSegmentationCallback();
    });
    headerLayout->addWidget(createButton, 0, Qt::AlignRight | Qt::AlignVCenter);

    moreButton = createHeaderToolButton(header, QStringLiteral("icon_more_horizontal.svg"),
                                        QColor(QStringLiteral("#D7DCE2")), uiText("right.segmentation.more"));
    moreButton->setObjectName(QStringLiteral("segmentationMoreButton"));
    auto* menu = new QMenu(moreButton);
    menu->setObjectName(QStringLiteral("segmentationMoreMenu"));
    menu->setStyleSheet(QStringLiteral("QMenu {  background: #242A30;  border: 1px solid #303842;  border-radius: 5px;  "
                                       "padding: 4px;  color: #D7DCE2;  font-size: 12px;}"
                                       "QMenu::item {  min-width: 116px;  min-height: 24px;  padding: 4px 10px;  "
                                       "border-radius: 4px;}"
                                       "QMenu::item:selected {  background: #29313A;  color: #FFFFFF;}"));
    importNiiAction = menu->addAction(uiText("right.segmentation.importNii"));
    // One handler serves the whole menu, and only the import action acts on it.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
        if (action == importNiiAction && importSegmentationCallback) importSegmentationCallback();
    });
    connect(moreButton, &QToolButton::clicked, this, [this, menu] {
        // Lines the menu's right edge up with the button's right edge, 6 px below it. For a 24 px
        // button and a 140 px menu, x is -116, so the menu opens 116 px left of the button's left
        // edge.
        const QPoint corner(moreButton->width() - menu->sizeHint().width(), moreButton->height() + 6);
        menu->popup(moreButton->mapToGlobal(corner));
    });
    headerLayout->addWidget(moreButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(header);

    scrollArea = new QScrollArea(this);
    // The content widget follows the viewport's width, so cards stretch to fill it.
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the vertical bar always on, the viewport width stays the same whether or not the cards
    // overflow.
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setStyleSheet(rightPanelScrolling::autoHideScrollAreaStyleSheet());
    rightPanelScrolling::installAutoHideScrollBar(scrollArea);

    auto* content = new QWidget(scrollArea);
    content->setObjectName(QStringLiteral("segmentationCardsContent"));
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    cardsLayout = new QVBoxLayout(content);
    cardsLayout->setContentsMargins(0, 0, 8, 0);
    cardsLayout->setSpacing(10);
    scrollArea->setWidget(content);
    layout->addWidget(scrollArea, 1);

    // The list is still empty here, so the first build shows only the empty label.
    refreshSegmentationCards();
}

QString StandaloneSegmentationPanelView::segmentUiKey(const QString& segmentationId, int segmentIndex) const
{
    // For example, segmentation "s1" with segment 3 gives "s1:3". This string is the key in the
    // pending-delete and reveal sets.
    return QStringLiteral("%1:%2").arg(segmentationId).arg(segmentIndex);
}

void StandaloneSegmentationPanelView::updateSegmentations(const SegmentationListData& data)
{
    // A segmentation that was already listed and now has more segments is expanded, so a newly
    // added segment comes into view. For example, 5 stored segments and 6 incoming expands the
    // card. New or shrinking segmentations keep their state, and no id is taken out of the
    // expanded set here.
    for (const SegmentationListItem& item : data.segmentations) {
        const auto stored = std::find_if(segmentations.cbegin(), segmentations.cend(),
                                         [&item](const SegmentationListItem& old) {
                                             return old.segmentationId == item.segmentationId;
                                         });
        if (stored != segmentations.cend() && stored->segments.size() < item.segments.size()) {
            expandedSegmentationIds.insert(item.segmentationId);
        }
    }
    segmentations = data.segmentations;
    activeSegmentationId = data.activeSegmentationId;
    activeSegmentIndex = data.activeSegmentIndex;
    // Stale confirmations are pruned before the refresh, so the new signatures already leave them
    // out.
    dropVanishedDeleteConfirmations();
    refreshSegmentationCards();
}

// A confirmation for a segmentation or segment the list no longer holds is over: the next
// segment that takes the same index must not come up awaiting deletion.
void StandaloneSegmentationPanelView::dropVanishedDeleteConfirmations()
{
    QSet<QString> segmentationIds;
    QSet<QString> segmentKeys;
    for (const SegmentationListItem& item : segmentations) {
        segmentationIds.insert(item.segmentationId);
        for (const SegmentListItem& segment : item.segments) {
            segmentKeys.insert(segmentUiKey(item.segmentationId, segment.segmentIndex));
        }
    }
    // intersect keeps only entries still present. A pending "s1:4" is dropped once segment 4 of s1
    // is gone.
    pendingSegmentationDeleteIds.intersect(segmentationIds);
    pendingSegmentDeleteKeys.intersect(segmentKeys);
}

void StandaloneSegmentationPanelView::updateImporting(bool importing, const QString& detail)
{
    // Import is shown as ordinary processing with a fixed title; an empty detail falls back to the
    // label-map text.
    updateProcessing(importing, uiText("right.segmentation.importingNii"),
                     detail.isEmpty() ? uiText("right.segmentation.writeLabelmap") : detail);
}

void StandaloneSegmentationPanelView::updateProcessing(bool isProcessing, const QString& title,
                                                       const QString& detail)
{
    // Turning processing off also clears the title and detail, so the next run without texts shows
    // the fallbacks from createTaskRow.
    processing = isProcessing;
    processingTitle = isProcessing ? title : QString();
    processingDetail = isProcessing ? detail : QString();
    // Create and the import menu are disabled while a task runs.
    if (createButton) createButton->setEnabled(!isProcessing);
    if (moreButton) moreButton->setEnabled(!isProcessing);
    refreshSegmentationCards();
}

void StandaloneSegmentationPanelView::updateOpeningSegmentation3D(const QString& segmentationId)
{
    // The same id again causes no rebuild; an empty id clears the marker on every card.
    if (segmentationId == openingSegmentation3DId) return;
    openingSegmentation3DId = segmentationId;
    refreshSegmentationCards();
}

void StandaloneSegmentationPanelView::refreshTexts()
{
    updateTexts();
}

void StandaloneSegmentationPanelView::updateTexts()
{
    if (titleLabel) titleLabel->setText(uiText("right.segmentation.title"));
    if (createButton) createButton->setToolTip(uiText("right.segmentation.create"));
    if (moreButton) moreButton->setToolTip(uiText("right.segmentation.more"));
    if (importNiiAction) importNiiAction->setText(uiText("right.segmentation.importNii"));
    // Every card takes the new language.
    rebuildAllCards = true;
    refreshSegmentationCards();
}

void StandaloneSegmentationPanelView::clearSegmentationCards() const
{
    if (!cardsLayout) return;
    // Liveness flags are cleared first, so callbacks from the dropped cards stop acting before
    // their widgets go.
    for (const CardEntry& entry : std::as_const(cardEntries)) *entry.alive = false;
    cardEntries.clear();
    // Every layout item goes, cards and other rows alike. Widgets are hidden and deleted later,
    // and the layout item itself is deleted at once.
    while (QLayoutItem* item = cardsLayout->takeAt(0)) {
        dropWidgetLater(item->widget());
        delete item;
    }
}

void StandaloneSegmentationPanelView::refreshSegmentationCards()
{
    if (!cardsLayout) return;
    // A rebuild asked for while one runs (by a card that the running one drops) runs after it.
    if (rebuilding) {
        rebuildAgain = true;
        return;
    }
    rebuilding = true;
    // Any number of nested requests fold into extra passes; the loop ends after a pass that asked
    // for none.
    do {
        rebuildAgain = false;
        rebuildCards();
    } while (rebuildAgain);
    rebuilding = false;
}

// The row is not tracked in cardEntries, so each rebuild drops it with the other untracked layout
// items and makes a new one from the current texts.
QWidget* StandaloneSegmentationPanelView::createTaskRow(QWidget* content) const
{
    auto* row = new QWidget(content);
    row->setObjectName(QStringLiteral("segmentationImportTaskRow"));
    row->setStyleSheet(QStringLiteral("QWidget#segmentationImportTaskRow {  background-color: #20272D;  "
                                      "border: 1px solid #34414A;  border-radius: 6px;}"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 9);
    layout->setSpacing(6);

    auto* title = new QLabel(processingTitle.isEmpty() ? uiText("right.segmentation.processing") : processingTitle,
                             row);
    title->setObjectName(QStringLiteral("segmentationTaskTitle"));
    title->setFixedHeight(18);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: #D7DCE2; font-size: 12px; font-weight: 700; background: transparent;"));
    layout->addWidget(title);

    auto* detail = new TaskDetailLabel(
        processingDetail.isEmpty() ? uiText("right.segmentation.writeLabelmap") : processingDetail, row);
    detail->setObjectName(QStringLiteral("segmentationTaskDetail"));
    detail->setFixedHeight(18);
    detail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detail->setStyleSheet(
        QStringLiteral("color: #8D98A8; font-size: 11px; font-weight: 400; background: transparent;"));
    layout->addWidget(detail);

    auto* busy = new QProgressBar(row);
    busy->setObjectName(QStringLiteral("segmentationTaskProgress"));
    // A 0..0 range makes QProgressBar show a busy indicator instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedHeight(3);
    busy->setStyleSheet(QStringLiteral("QProgressBar {  background: #151A1F;  border: none;  border-radius: 1px;}"
                                       "QProgressBar::chunk {  background: #20D7E5;  border-radius: 1px;}"));
    layout->addWidget(busy);
    return row;
}

// Covers everything a card shows or takes from the view's sets: id, label, active, not-stored,
// expanded and pending deletion. For each segment it adds index, name, color, active, visible and
// pending deletion. Any difference rebuilds the card. The 3D opening id and the reveal
// suppressions are not included, so changing them alone rebuilds nothing.
QString StandaloneSegmentationPanelView::cardSignature(const SegmentationPreview& preview) const
{
    // Parts are joined with the control characters named field and record, so neighbouring parts
    // stay apart in the string.
    const QChar field(0x1F);
    const QChar record(0x1E);
    QStringList parts{preview.segmentationId, preview.label, QString::number(preview.active),
                      QString::number(preview.notStored),
                      QString::number(expandedSegmentationIds.contains(preview.segmentationId)),
                      QString::number(pendingSegmentationDeleteIds.contains(preview.segmentationId))};
    for (const SegmentLabelPreview& label : preview.labels) {
        parts << QStringList{QString::number(label.segmentIndex), label.name, QString::number(label.color.rgba()),
                             QString::number(label.active), QString::number(label.visible),
                             QString::number(pendingSegmentDeleteKeys.contains(
                                 segmentUiKey(preview.segmentationId, label.segmentIndex)))}
                     .join(field);
    }
    return parts.join(record);
}

// The open name edit, if any, and where its segment will stand: a segment beyond the fifth row of
// a collapsed card opens the card, so that the edit can go on in its row.
std::optional<segmentationPanel::SegmentNameEditState> StandaloneSegmentationPanelView::openNameEdit()
{
    // Takes the first editor under the content widget that is not abandoned; findChildren searches
    // recursively, so editors in every card are found.
    for (segmentationPanel::SegmentNameEditor* editor :
         cardsLayout->parentWidget()->findChildren<segmentationPanel::SegmentNameEditor*>()) {
        if (editor->isAbandoned()) continue;
        const segmentationPanel::SegmentNameEditState state = editor->editState();
        // Only a segment edit can expand a card; an edit of a segmentation name is returned as it
        // is.
        if (state.segmentIndex) {
            for (const SegmentationListItem& item : std::as_const(segmentations)) {
                if (item.segmentationId != state.segmentationId) continue;
                // List positions from 5 on, the sixth segment onward, are the rows a collapsed
                // card hides. The insert happens before rebuildCards builds its signatures, so the
                // card is made anew already expanded.
                for (qsizetype i = 5; i < item.segments.size(); ++i) {
                    if (item.segments.at(i).segmentIndex == *state.segmentIndex) {
                        expandedSegmentationIds.insert(item.segmentationId);
                    }
                }
            }
        }
        return state;
    }
    return std::nullopt;
}

void StandaloneSegmentationPanelView::rebuildCards()
{
    using namespace segmentationPanel;
    // The cards' parent, which is the scroll area's content widget.
    QWidget* content = cardsLayout->parentWidget();
    // Must run before the signatures are built, since it may add an id to expandedSegmentationIds.
    const std::optional<SegmentNameEditState> openEdit = openNameEdit();

    // Cards whose contents did not change stay as they are (with any edit or hover state in them);
    // the others are made anew.
    QList<SegmentationPreview> previews;
    QStringList keys;
    QHash<QString, int> occurrences;
    for (const SegmentationListItem& item : std::as_const(segmentations)) {
        previews << buildPreview(item, activeSegmentationId, activeSegmentIndex);
        // The first occurrence of an id keys by the id and later ones by "id#n". For example, ids
        // a, b, a give keys a, b and a#1, so duplicate ids keep separate entries.
        const int occurrence = occurrences[item.segmentationId]++;
        keys << (occurrence == 0 ? item.segmentationId : QStringLiteral("%1#%2").arg(item.segmentationId).arg(occurrence));
    }
    QHash<QString, CardEntry> kept;
    QList<QString> signatures;
    for (qsizetype i = 0; i < previews.size(); ++i) {
        const QString signature = cardSignature(previews.at(i));
        signatures << signature;
        // take removes every visited entry. Unchanged cards move to kept and changed ones go back,
        // so afterwards cardEntries holds just the cards to drop, changed or vanished.
        CardEntry entry = cardEntries.take(keys.at(i));
        if (entry.widget && entry.signature == signature && !rebuildAllCards) {
            kept.insert(keys.at(i), entry);
        } else if (entry.widget) {
            cardEntries.insert(keys.at(i), entry); // dropped below
        }
    }
    // The flag is used up by one pass.
    rebuildAllCards = false;
    // What is left is dropped: its functions stop acting before its widgets go.
    bool editDropped = false;
    for (const CardEntry& entry : std::as_const(cardEntries)) {
        *entry.alive = false;
        if (!entry.widget) continue;
        // An editor in a dropped card is abandoned so that openNameEdit skips it later.
        // editDropped records that a live edit was lost and must be resumed below.
        for (SegmentNameEditor* editor : entry.widget->findChildren<SegmentNameEditor*>()) {
            if (!editor->isAbandoned()) editDropped = true;
            editor->abandon();
        }
    }
    QSet<QWidget*> keptWidgets;
    for (const CardEntry& entry : std::as_const(kept)) keptWidgets.insert(entry.widget);

    QScrollBar* bar = scrollArea ? scrollArea->verticalScrollBar() : nullptr;
    // The scroll position and focus are saved before the layout empties; the QPointer becomes null
    // if the focused widget is deleted.
    const int scrollValue = bar ? bar->value() : 0;
    QPointer<QWidget> focusBefore = QApplication::focusWidget();
    // Nothing is repainted while the layout is half rebuilt.
    if (scrollArea) scrollArea->setUpdatesEnabled(false);

    // Kept cards stay alive and are added back below in list order. The task row, the empty label
    // and dropped cards are deleted later, and spacer items such as the stretch, which have no
    // widget, are just deleted.
    while (QLayoutItem* item = cardsLayout->takeAt(0)) {
        QWidget* widget = item->widget();
        if (widget && !keptWidgets.contains(widget)) dropWidgetLater(widget);
        delete item;
    }
    for (const CardEntry& entry : std::as_const(cardEntries)) dropWidgetLater(entry.widget);
    cardEntries.clear();

    // The task row goes first, above the cards.
    if (processing) {
        QWidget* taskRow = createTaskRow(content);
        cardsLayout->addWidget(taskRow);
        taskRow->show();
    }
    for (qsizetype i = 0; i < previews.size(); ++i) {
        const SegmentationPreview& preview = previews.at(i);
        // Changed and new cards get a default entry here, whose null widget sends them to the else
        // branch.
        CardEntry entry = kept.value(keys.at(i));
        if (entry.widget) {
            // Kept cards need only the 3D opening state, because it is not part of the signature.
            updateSegmentationCardOpening3D(entry.widget, preview.segmentationId, openingSegmentation3DId);
        } else {
            // Each new card gets a fresh flag; the old card's flag stays false.
            entry.alive = std::make_shared<bool>(true);
            entry.widget = createCard(content, preview, entry.alive);
            // Shown at once, so that the layout and the scroll range below count it.
            entry.widget->show();
        }
        entry.signature = signatures.at(i);
        cardsLayout->addWidget(entry.widget, 0);
        cardEntries.insert(keys.at(i), entry);
    }
    if (segmentations.isEmpty() && !processing) {
        auto* empty = new QLabel(uiText("right.segmentation.empty"), content);
        empty->setObjectName(QStringLiteral("segmentationEmptyLabel"));
        empty->setFixedHeight(36);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(
            QStringLiteral("color: #6F7A86; font-size: 12px; font-weight: 400; background: transparent;"));
        cardsLayout->addWidget(empty);
        empty->show();
    }
    // The stretch takes the spare height and keeps the cards at the top.
    cardsLayout->addStretch(1);

    // An edit whose card was made anew goes on in the new card with what has been typed so far.
    if (openEdit && editDropped) {
        // Looks up the key that equals the id, which is the card for the id's first occurrence.
        const CardEntry entry = cardEntries.value(openEdit->segmentationId);
        const bool hadFocus = focusBefore && qobject_cast<SegmentNameEditor*>(focusBefore.data());
        // If the resumed edit takes focus while focus had been on another widget that still
        // exists, focus goes back to that widget. If focus had been in an editor, it stays with
        // the resumed edit.
        if (resumeSegmentationCardNameEdit(entry.widget, *openEdit) && !hadFocus && focusBefore) {
            focusBefore->setFocus(Qt::OtherFocusReason);
        }
    }

    // Layout and size are settled now, so the scroll range fits the new content before the value
    // is restored. For example, a saved 400 with a new maximum of 250 gives 250.
    cardsLayout->activate();
    content->adjustSize();
    if (bar) {
        bar->setValue(std::clamp(scrollValue, bar->minimum(), bar->maximum()));
        // The scroll area settles its range once more when the queued layout requests run.
        const quint64 generation = ++scrollGeneration;
        QPointer<StandaloneSegmentationPanelView> self(this);
        // The context object cancels the timer if the view is destroyed, and the QPointer check
        // covers the same case inside the lambda.
        QTimer::singleShot(0, this, [self, scrollValue, generation] {
            if (!self || self->scrollGeneration != generation || !self->scrollArea) return;
            QScrollBar* currentBar = self->scrollArea->verticalScrollBar();
            currentBar->setValue(std::clamp(scrollValue, currentBar->minimum(), currentBar->maximum()));
        });
    }
    if (scrollArea) {
        scrollArea->setUpdatesEnabled(true);
        scrollArea->update();
    }
}

QWidget* StandaloneSegmentationPanelView::createCard(QWidget* content, const SegmentationPreview& preview,
                                                     const std::shared_ptr<bool>& alive)
{
    using namespace segmentationPanel;
    // The mutating handlers below go through live rather than this, so a dropped card or a
    // destroyed view turns them into no-ops.
    QPointer<StandaloneSegmentationPanelView> self(this);
    // The view while this card is shown; nothing once the card was dropped.
    const auto live = [self, alive]() -> StandaloneSegmentationPanelView* {
        return *alive && self ? self.data() : nullptr;
    };

    const SegmentationIdFunction onToggleExpanded = [live](const QString& id) {
        auto* view = live();
        if (!view) return;
        // remove returns false when the id was not expanded, and then it is inserted; each call
        // toggles the state.
        if (!view->expandedSegmentationIds.remove(id)) view->expandedSegmentationIds.insert(id);
        view->refreshSegmentationCards();
    };
    const SegmentationIdFunction onBeginDeleteConfirmation = [live](const QString& id) {
        auto* view = live();
        if (!view) return;
        // Only one confirmation exists across the whole panel: starting one clears every pending
        // segmentation and segment confirmation.
        view->pendingSegmentationDeleteIds.clear();
        view->pendingSegmentationDeleteIds.insert(id);
        view->pendingSegmentDeleteKeys.clear();
        view->refreshSegmentationCards();
    };
    const SegmentationIdFunction onCancelDeleteConfirmation = [live](const QString& id) {
        auto* view = live();
        // The rebuild runs only if something was actually removed.
        if (view && view->pendingSegmentationDeleteIds.remove(id)) view->refreshSegmentationCards();
    };
    const SegmentPredicate isSegmentDeleteConfirming = [this](const QString& id, int index) {
        return pendingSegmentDeleteKeys.contains(segmentUiKey(id, index));
    };
    const SegmentFunction onBeginSegmentDeleteConfirmation = [live](const QString& id, int index) {
        auto* view = live();
        if (!view) return;
        // As with segmentations, starting a segment confirmation clears every other pending one.
        view->pendingSegmentDeleteKeys.clear();
        view->pendingSegmentationDeleteIds.clear();
        view->pendingSegmentDeleteKeys.insert(view->segmentUiKey(id, index));
        view->refreshSegmentationCards();
    };
    const SegmentFunction onCancelSegmentDeleteConfirmation = [live](const QString& id, int index) {
        auto* view = live();
        if (view && view->pendingSegmentDeleteKeys.remove(view->segmentUiKey(id, index))) {
            view->refreshSegmentationCards();
        }
    };
    const SegmentPredicate isSegmentRevealSuppressed = [this](const QString& id, int index) {
        return suppressedSegmentRevealKeys.contains(segmentUiKey(id, index));
    };
    const SegmentFunction onSuppressSegmentReveal = [live](const QString& id, int index) {
        // Suppressions only change the sets and are not in the signature, so they trigger no
        // rebuild.
        if (auto* view = live()) view->suppressedSegmentRevealKeys.insert(view->segmentUiKey(id, index));
    };
    const SegmentFunction onReleaseSegmentReveal = [live](const QString& id, int index) {
        if (auto* view = live()) view->suppressedSegmentRevealKeys.remove(view->segmentUiKey(id, index));
    };
    const SegmentationPredicate isHeaderRevealSuppressed = [this](const QString& id) {
        return suppressedHeaderRevealIds.contains(id);
    };
    const SegmentationIdFunction onSuppressHeaderReveal = [live](const QString& id) {
        if (auto* view = live()) view->suppressedHeaderRevealIds.insert(id);
    };
    const SegmentationIdFunction onReleaseHeaderReveal = [live](const QString& id) {
        if (auto* view = live()) view->suppressedHeaderRevealIds.remove(id);
    };

    // The controller's callbacks as set now (a card may outlive a later setter call).
    const auto forwardId = [live](SegmentationCallback StandaloneSegmentationPanelView::*member) {
        // The member pointer is read when the card acts, so the function called is whatever the
        // field holds at that moment, even after a later setter call. An empty field makes the
        // action do nothing.
        return SegmentationIdFunction([live, member](const QString& id) {
            auto* view = live();
            if (view && view->*member) (view->*member)(id);
        });
    };
    const auto forwardSegment = [live](SegmentCallback StandaloneSegmentationPanelView::*member) {
        return SegmentFunction([live, member](const QString& id, int index) {
            auto* view = live();
            if (view && view->*member) (view->*member)(id, index);
        });
    };
    const SegmentationRenameCallback onRenameSegmentation = [live](const QString& id, const QString& name) {
        auto* view = live();
        if (view && view->renameSegmentationCallback) view->renameSegmentationCallback(id, name);
    };
    const SegmentRenameCallback onRenameSegment = [live](const QString& id, int index, const QString& name) {
        auto* view = live();
        if (view && view->renameSegmentCallback) view->renameSegmentCallback(id, index, name);
    };
    const segmentationPanel::SegmentVisibilityCallback onVisibility = [live](const QString& id, int index,
                                                                             bool visible) {
        auto* view = live();
        if (view && view->segmentVisibilityCallback) view->segmentVisibilityCallback(id, index, visible);
    };

    // The expanded and pending-deletion states are passed as values at creation, and their changes
    // reach the card by rebuilding it through the signature. The 3D opening id passed here is
    // updated later on kept cards.
    return createSegmentationCard(
        content, preview, expandedSegmentationIds.contains(preview.segmentationId), onToggleExpanded,
        forwardId(&StandaloneSegmentationPanelView::addSegmentCallback),
        forwardSegment(&StandaloneSegmentationPanelView::selectSegmentCallback), onRenameSegmentation,
        onRenameSegment, forwardSegment(&StandaloneSegmentationPanelView::deleteSegmentCallback), onVisibility,
        pendingSegmentationDeleteIds.contains(preview.segmentationId), onBeginDeleteConfirmation,
        onCancelDeleteConfirmation, forwardId(&StandaloneSegmentationPanelView::deleteSegmentationCallback),
        isSegmentDeleteConfirming, onBeginSegmentDeleteConfirmation, onCancelSegmentDeleteConfirmation,
        isSegmentRevealSuppressed, onSuppressSegmentReveal, onReleaseSegmentReveal, isHeaderRevealSuppressed,
        onSuppressHeaderReveal, onReleaseHeaderReveal,
        forwardId(&StandaloneSegmentationPanelView::applySegmentationCallback),
        forwardId(&StandaloneSegmentationPanelView::exportSegmentationCallback),
        forwardId(&StandaloneSegmentationPanelView::showSegmentation3DCallback), openingSegmentation3DId);
}

// Each setter replaces the stored function. The header buttons and card forwards read the field
// when they fire, so no rebuild is needed, and an empty function makes the action do nothing.
void StandaloneSegmentationPanelView::updateCreateSegmentationCallback(SimpleCallback callback)
{
    createSegmentationCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateImportSegmentationCallback(SimpleCallback callback)
{
    importSegmentationCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateAiSegmentationCallback(SimpleCallback callback)
{
    aiSegmentationCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateApplySegmentationCallback(SegmentationCallback callback)
{
    applySegmentationCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateExportSegmentationCallback(SegmentationCallback callback)
{
    exportSegmentationCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateShowSegmentation3DCallback(SegmentationCallback callback)
{
    showSegmentation3DCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateDeleteSegmentationCallback(SegmentationCallback callback)
{
    deleteSegmentationCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateAddSegmentCallback(SegmentationCallback callback)
{
    addSegmentCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateSelectSegmentCallback(SegmentCallback callback)
{
    selectSegmentCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateRenameSegmentationCallback(RenameSegmentationCallback callback)
{
    renameSegmentationCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateRenameSegmentCallback(RenameSegmentCallback callback)
{
    renameSegmentCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateDeleteSegmentCallback(SegmentCallback callback)
{
    deleteSegmentCallback = std::move(callback);
}

void StandaloneSegmentationPanelView::updateSegmentVisibilityCallback(SegmentVisibilityCallback callback)
{
    segmentVisibilityCallback = std::move(callback);
}
