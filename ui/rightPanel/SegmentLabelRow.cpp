/*
 * Builds one row of a segmentation card's label list and runs its hover, rename and
 * delete-confirmation states. createLabelRow assembles a HoverRevealWidget holding a colour
 * swatch, the segment number and a SegmentNameSlot. The eye, rename and delete buttons are made by
 * the row's buildActions only on the first hover, and are laid over the right end of the name. A
 * rename swaps the slot in the row layout for a container holding a SegmentNameEditor and a check
 * button, and finishRename swaps it back and reports the new name. The row's editing, confirming
 * and suppressed flags decide what updateReveal shows; confirming and suppressed are read from the
 * caller and reported back through callbacks, so a rebuilt row can start in the same state, and
 * resumeLabelRowNameEdit reopens an open rename on such a row.
 */
#include "ui/rightPanel/SegmentLabelRow.h"

#include "services/language/LanguageService.h"
#include "ui/common/PlainTextToolTip.h"
#include "ui/common/UiText.h"
#include "ui/rightPanel/SegmentationPanelWidgets.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace segmentationPanel {
namespace {

using ui::uiText;

// Tint of the eye, rename and delete icons; kAccent below tints the check button that confirms a
// rename.
const QColor kButtonGrey(QStringLiteral("#8D98A8"));
const QColor kAccent(QStringLiteral("#20D7E5"));

// The row: reveals its buttons in place of the name while the mouse is over it.
class HoverRevealWidget : public QWidget {
public:
    explicit HoverRevealWidget(QWidget* parent) : QWidget(parent) {}
    ~HoverRevealWidget() override = default;

    // idleWidget is the name label shown at rest and hoverWidget the box of action buttons;
    // hoverWidget stays null until buildActions first runs, and updateReveal copes with either
    // being null.
    QWidget* idleWidget = nullptr;
    QWidget* hoverWidget = nullptr;
    // editing is set while the name editor stands in for the slot; confirming while a delete waits
    // for its in-place confirm button; suppressed after a rename ends with the pointer still over
    // the row, keeping the buttons hidden until the mouse leaves.
    bool editing = false;
    bool confirming = false;
    bool suppressed = false;
    // Each of these may be empty; every place that calls one checks it first.
    std::function<void()> onClicked;
    std::function<void()> onSuppressionCleared;
    std::function<void()> onConfirmationAbandoned;

    // The segment of the row and the start of its rename, for taking over an open edit.
    QString segmentationId;
    // segmentIndex is matched by resumeLabelRowNameEdit, and name is the text the rename button
    // hands to beginRename.
    int segmentIndex = 0;
    QString name;
    std::function<SegmentNameEditor*(const QString& initialText)> beginRename;
    // Makes the action buttons and sets hoverWidget.
    std::function<void()> buildActions;

    // pointerInside is set only by this widget's enterEvent and cleared by its leaveEvent, so it
    // starts false on a new row.
    bool hovered() const { return pointerInside; }

    // Reveals the buttons only when hovered, not editing and not suppressed; otherwise the name
    // shows unless a rename is open, and the actions box and every button in it are hidden.
    void updateReveal(bool hoveredNow)
    {
        const bool reveal = hoveredNow && !editing && !suppressed;
        if (!reveal) {
            if (idleWidget) idleWidget->setVisible(!editing);
            if (hoverWidget) {
                hoverWidget->hide();
                // QAbstractButton covers both the icon tool buttons and the confirm push button,
                // so all of them are hidden.
                for (QWidget* button : hoverWidget->findChildren<QAbstractButton*>()) button->hide();
            }
            return;
        }
        if (idleWidget) idleWidget->hide();
        // The buttons are made the first time they are needed: most rows are never hovered.
        if (!hoverWidget && buildActions) buildActions();
        // If buildActions is unset nothing is made, and the row shows neither name nor buttons
        // while hovered.
        if (!hoverWidget) return;
        hoverWidget->show();
        // While confirming, the eye, rename and trash tool buttons hide and only the confirm push
        // button shows; otherwise the reverse. The confirm button exists only if the actions were
        // built while confirming.
        for (QToolButton* button : hoverWidget->findChildren<QToolButton*>()) button->setVisible(!confirming);
        for (QPushButton* button : hoverWidget->findChildren<QPushButton*>()) button->setVisible(confirming);
        // Re-runs the actions layout at once so the buttons left visible are packed together after
        // their visibility changed.
        if (QLayout* buttons = hoverWidget->layout()) buttons->activate();
    }

protected:
    // A left click anywhere outside the buttons selects the segment unless a rename is open; the
    // swatch, number and name are transparent to the mouse so their clicks land here.
    void mousePressEvent(QMouseEvent* event) override
    {
        QWidget::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && !editing && onClicked) {
            event->accept();
            // Called through a local copy so the callback keeps running even if it replaces
            // onClicked or destroys the row.
            const auto clicked = onClicked;
            clicked();
        }
    }
    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        pointerInside = true;
        updateReveal(true);
    }
    // Leaving ends a suppression and tells the caller, then, if a delete was waiting for
    // confirmation, reports it abandoned and returns without updating the reveal.
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        pointerInside = false;
        if (suppressed) {
            suppressed = false;
            if (onSuppressionCleared) {
                const auto cleared = onSuppressionCleared;
                cleared();
            }
        }
        if (confirming && onConfirmationAbandoned) {
            const auto abandoned = onConfirmationAbandoned;
            abandoned();
            return;
        }
        updateReveal(false);
    }
    // Re-applies the reveal with the last known hover state after a size change.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        updateReveal(pointerInside);
    }

private:
    bool pointerInside = false;
};

// Paints the segment colour as a small rounded square with a dark 1 px outline; its size is set by
// createLabelRow.
class ColorSwatchWidget : public QWidget {
public:
    explicit ColorSwatchWidget(QWidget* parent) : QWidget(parent) {}
    ~ColorSwatchWidget() override = default;

    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(QStringLiteral("#111418")), 1));
        painter.setBrush(color);
        // The half-pixel inset keeps the antialiased 1 px outline inside the widget's edge.
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 3, 3);
    }
};

// Holds the name and, over its right end, the action buttons.
class SegmentNameSlot : public QWidget {
public:
    explicit SegmentNameSlot(QWidget* parent) : QWidget(parent) {}
    ~SegmentNameSlot() override = default;

    // The slot places both children by hand in resizeEvent; it has no layout of its own.
    QWidget* nameLabel = nullptr;
    QWidget* actions = nullptr;

protected:
    // Lays the name over the full width, 20 px high at y 1 inside the 22 px slot, and pins the
    // actions to the right edge: for a 150 px slot and 68 px actions they go to x 82, and to 0
    // when the slot is narrower than the actions.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (nameLabel) nameLabel->setGeometry(0, 1, width(), 20);
        if (actions) actions->move(std::max(0, width() - actions->width()), 0);
    }
};

// Ends a rename of the row: puts the name back and reports a changed, non-empty name.
void finishRename(HoverRevealWidget* row, QHBoxLayout* layout, SegmentNameSlot* slot, QWidget* container,
                  SegmentNameEditor* editor, const QString& segmentationId, int segmentIndex, const QString& name,
                  const SegmentRenameCallback& onRenameSegment, const std::function<void()>& onSuppressReveal,
                  bool commit)
{
    // A finish that comes after the container has left the layout stops at the index check below,
    // so a second finish has no effect.
    if (!editor->parentWidget()) return;
    // Trimmed, so "  Liver " commits as "Liver" and a name of spaces only counts as empty.
    const QString typed = editor->text().trimmed();
    const int index = layout->indexOf(container);
    if (index < 0) return;

    // Takes the container out and schedules its deletion, which also removes the editor and check
    // button parented to it, then puts the slot back at the same index with stretch 1.
    layout->removeWidget(container);
    container->hide();
    container->setParent(nullptr);
    container->deleteLater();
    layout->insertWidget(index, slot, 1);
    slot->show();

    // Ending while the pointer is over the row sets suppressed, so the buttons stay hidden until
    // the mouse leaves, and tells the caller through onSuppressReveal.
    row->editing = false;
    row->suppressed = row->hovered();
    row->updateReveal(row->hovered());
    if (row->suppressed && onSuppressReveal) onSuppressReveal();

    // Reports only a non-empty name that differs from the one the row was built with; a cancelled
    // finish reports nothing.
    if (commit && !typed.isEmpty() && typed != name && onRenameSegment) {
        onRenameSegment(segmentationId, segmentIndex, typed);
    }
    row->update();
}

} // namespace

// Builds a fresh row; the confirming and revealSuppressed flags and their callbacks let the caller
// keep those states when rows are rebuilt.
QWidget* createLabelRow(QWidget* parent, const SegmentLabelPreview& labelPreview,
                        const SegmentSelectCallback& onSelectSegment, const SegmentRenameCallback& onRenameSegment,
                        const SegmentDeleteCallback& onDeleteSegment,
                        const SegmentVisibilityCallback& onSegmentVisibilityChanged, bool confirming,
                        std::function<void()> onBeginConfirmation, std::function<void()> onCancelConfirmation,
                        bool revealSuppressed, std::function<void()> onSuppressReveal,
                        std::function<void()> onReleaseReveal)
{
    // Copied so the lambdas below capture plain values instead of the preview they were given.
    const QString segmentationId = labelPreview.segmentationId;
    const int segmentIndex = labelPreview.segmentIndex;
    const QString name = labelPreview.name;

    auto* row = new HoverRevealWidget(parent);
    row->setMouseTracking(true);
    row->setObjectName(QStringLiteral("segmentLabelRow"));
    row->setFixedHeight(32);
    // The active segment gets a faint accent fill and border, the others the neutral row colours.
    row->setStyleSheet(QStringLiteral("QWidget#segmentLabelRow {  background-color: %1;  border: 1px solid %2;  "
                                      "border-radius: 5px;}")
                           .arg(labelPreview.active ? QStringLiteral("rgba(32, 215, 229, 0.08)")
                                                    : QStringLiteral("#242A30"),
                                labelPreview.active ? QStringLiteral("rgba(32, 215, 229, 0.65)")
                                                    : QStringLiteral("#303842")));
    row->segmentationId = segmentationId;
    row->segmentIndex = segmentIndex;
    row->name = name;
    // Starting states come from the caller rather than defaulting to false.
    row->suppressed = revealSuppressed;
    row->onSuppressionCleared = std::move(onReleaseReveal);
    row->confirming = confirming;
    row->onConfirmationAbandoned = std::move(onCancelConfirmation);
    // With no select callback, onClicked stays empty and a click on the row does nothing.
    if (onSelectSegment) {
        row->onClicked = [onSelectSegment, segmentationId, segmentIndex] {
            onSelectSegment(segmentationId, segmentIndex);
        };
    }
    row->setCursor(Qt::PointingHandCursor);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(9, 0, 7, 0);
    layout->setSpacing(6);

    auto* swatch = new ColorSwatchWidget(row);
    swatch->color = labelPreview.color;
    swatch->setFixedSize(12, 12);
    swatch->setAttribute(Qt::WA_StyledBackground, false);
    swatch->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    layout->addWidget(swatch, 0, Qt::AlignLeft | Qt::AlignVCenter);

    // Shows the index with a hash, segment 3 as "#3", in a fixed 34 px column.
    auto* number = new QLabel(QStringLiteral("#%1").arg(segmentIndex), row);
    number->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    number->setFixedWidth(34);
    number->setFixedHeight(20);
    number->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    number->setStyleSheet(
        QStringLiteral("color: #D7DCE2; font-size: 11px; font-weight: 700; background: transparent;"));
    layout->addWidget(number, 0, Qt::AlignLeft | Qt::AlignVCenter);

    auto* slot = new SegmentNameSlot(row);
    slot->setFixedHeight(22);
    slot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slot->setStyleSheet(QStringLiteral("background: transparent;"));
    // Stretch 1 gives the slot all the width left after the swatch and number.
    layout->addWidget(slot, 1);

    // Right-aligned; the full name goes in fullText and the tooltip, and updateElidedText sets the
    // text drawn in the label's width.
    auto* nameLabel = new SegmentNameLabel(slot);
    nameLabel->setFixedHeight(20);
    nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    nameLabel->setMinimumWidth(0);
    nameLabel->setStyleSheet(
        QStringLiteral("color: #D7DCE2; font-size: 12px; font-weight: 500; background: transparent;"));
    nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    nameLabel->fullText = name;
    nameLabel->updateElidedText();
    nameLabel->setToolTip(ui::plainTextToolTip(name));
    // Transparent to the mouse so a click on the name still selects the row.
    nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    // buildActions captures visible and confirming by value, so its buttons show the states the
    // row was built with; a new state needs a new row.
    const bool visible = labelPreview.visible;
    row->buildActions = [row, slot, segmentationId, segmentIndex, visible, confirming, onSegmentVisibilityChanged,
                         onDeleteSegment, onBeginConfirmation] {
        auto* actions = new QWidget(slot);
        // The box is narrower when confirming and is then widened to the confirm button if that is
        // wider, so a 56 px confirm button gives a 56 px box.
        actions->setFixedSize(confirming ? 40 : 68, 22);
        actions->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* actionsLayout = new QHBoxLayout(actions);
        actionsLayout->setContentsMargins(0, 0, 0, 0);
        actionsLayout->setSpacing(2);

        QToolButton* eye = createIconToolButton(
            actions, visible ? QStringLiteral("icon_eye_open.svg") : QStringLiteral("icon_eye_close.svg"),
            kButtonGrey, visible ? uiText("right.segmentation.hideLabel") : uiText("right.segmentation.showLabel"));
        eye->setObjectName(QStringLiteral("segmentVisibilityButton"));
        // The eye asks for the opposite of the visibility captured when the row was built.
        QObject::connect(eye, &QToolButton::clicked, row,
                         [onSegmentVisibilityChanged, segmentationId, segmentIndex, visible] {
                             if (onSegmentVisibilityChanged) {
                                 onSegmentVisibilityChanged(segmentationId, segmentIndex, !visible);
                             }
                         });
        actionsLayout->addWidget(eye);

        QToolButton* edit = createIconToolButton(actions, QStringLiteral("icon_edit.svg"), kButtonGrey,
                                                 uiText("right.segmentation.editLabelName"));
        edit->setObjectName(QStringLiteral("segmentRenameButton"));
        // Renaming starts from the row's stored name; beginRename ignores the click if a rename is
        // already open.
        QObject::connect(edit, &QToolButton::clicked, row, [row] {
            if (row->beginRename) row->beginRename(row->name);
        });
        actionsLayout->addWidget(edit);

        // Only while confirming is the confirm button made; the trash button in the other branch
        // just starts the confirmation through onBeginConfirmation.
        if (confirming) {
            QPushButton* confirm =
                createDeleteConfirmButton(actions, uiText("right.segmentation.confirmDeleteLabel"));
            confirm->setObjectName(QStringLiteral("segmentDeleteConfirmButton"));
            actions->setFixedWidth(std::max(40, confirm->width()));
            QObject::connect(confirm, &QPushButton::clicked, row, [onDeleteSegment, segmentationId, segmentIndex] {
                if (onDeleteSegment) onDeleteSegment(segmentationId, segmentIndex);
            });
            actionsLayout->addWidget(confirm);
        } else {
            QToolButton* remove = createIconToolButton(actions, QStringLiteral("icon_trash2.svg"), kButtonGrey,
                                                       uiText("right.segmentation.deleteLabel"));
            remove->setObjectName(QStringLiteral("segmentDeleteButton"));
            QObject::connect(remove, &QToolButton::clicked, row, [onBeginConfirmation] {
                if (onBeginConfirmation) onBeginConfirmation();
            });
            actionsLayout->addWidget(remove);
        }
        // At the right end of the slot, over the name.
        actions->move(std::max(0, slot->width() - actions->width()), 0);
        // raise keeps the buttons above the name label that shares the slot.
        actions->raise();
        slot->actions = actions;
        // Once hoverWidget is set, updateReveal never calls buildActions again for this row.
        row->hoverWidget = actions;
    };

    slot->nameLabel = nameLabel;
    nameLabel->show();
    // The name label is what updateReveal shows whenever the buttons are hidden.
    row->idleWidget = nameLabel;
    nameLabel->raise();

    // Returns the new editor, or nullptr if a rename is already open on this row.
    row->beginRename = [row, layout, slot, segmentationId, segmentIndex, name, onRenameSegment,
                        onSuppressReveal](const QString& initialText) -> SegmentNameEditor* {
        if (row->editing) return nullptr;
        auto* editor = new SegmentNameEditor(initialText, row);
        editor->segmentationId = segmentationId;
        editor->segmentIndex = segmentIndex;
        QToolButton* confirm = createIconToolButton(row, QStringLiteral("icon_check.svg"), kAccent,
                                                    uiText("right.segmentation.confirmLabelName"));
        confirm->setObjectName(QStringLiteral("segmentRenameConfirmButton"));

        // The container holds editor and check button so one widget can take the slot's place in
        // the row layout and be deleted as a whole when the rename ends.
        auto* container = new QWidget(row);
        container->setObjectName(QStringLiteral("segmentNameEditorContainer"));
        container->setFixedHeight(22);
        container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        container->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* containerLayout = new QHBoxLayout(container);
        containerLayout->setContentsMargins(0, 0, 0, 0);
        containerLayout->setSpacing(4);
        editor->setParent(container);
        confirm->setParent(container);
        containerLayout->addWidget(editor, 1, Qt::AlignRight | Qt::AlignVCenter);
        containerLayout->addWidget(confirm, 0, Qt::AlignRight | Qt::AlignVCenter);
        editor->owner = container;

        // Swaps the slot for the container at the slot's index, so the swatch and number keep
        // their places; the actions box, a child of the slot, is hidden too.
        const int index = layout->indexOf(slot);
        layout->removeWidget(slot);
        slot->hide();
        if (QWidget* actionsWidget = row->hoverWidget) actionsWidget->hide();
        layout->insertWidget(index, container, 1);
        container->show();

        // With editing set, updateReveal hides the name and buttons, and clicks on the row no
        // longer select the segment.
        row->editing = true;
        row->updateReveal(row->hovered());

        editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
        // The guard turns every later finish into a no-op once the editor has been deleted.
        QPointer<SegmentNameEditor> guard(editor);
        editor->onFinished = [row, layout, slot, container, guard, segmentationId, segmentIndex, name,
                              onRenameSegment, onSuppressReveal](bool commit) {
            if (!guard) return;
            finishRename(row, layout, slot, container, guard, segmentationId, segmentIndex, name, onRenameSegment,
                         onSuppressReveal, commit);
        };
        // Enter and the check button both finish with commit; with the editor as the connection
        // context they are dropped when it is deleted.
        QObject::connect(editor, &QLineEdit::returnPressed, editor, [guard] {
            if (guard) guard->finish(true);
        });
        QObject::connect(confirm, &QToolButton::clicked, editor, [guard] {
            if (guard) guard->finish(true);
        });
        return editor;
    };
    // Applies the starting state using whether the pointer is already over the row.
    row->updateReveal(row->underMouse());
    return row;
}

// Refuses states without a segment index, which belong to a segmentation header, and rows of any
// other segment.
bool resumeLabelRowNameEdit(QWidget* widget, const SegmentNameEditState& state)
{
    auto* row = dynamic_cast<HoverRevealWidget*>(widget);
    if (!row || !state.segmentIndex || row->segmentationId != state.segmentationId ||
        row->segmentIndex != *state.segmentIndex || !row->beginRename) {
        return false;
    }
    // Opens the editor with the text typed so far, then lets it restore the rest of the edit
    // state; fails if a rename is already open.
    SegmentNameEditor* editor = row->beginRename(state.text);
    if (!editor) return false;
    editor->restoreEditState(state);
    return true;
}

} // namespace segmentationPanel
