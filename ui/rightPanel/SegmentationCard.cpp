/*
 * Builds the card for one segmentation: a header with name, label count and rename button, an
 * optional not-stored badge, up to five label rows unless expanded, an expand toggle, a dashed add
 * button and an action bar. Rows come from createLabelRow, each given callbacks bound to its own
 * segment, and the header renames through the same editor swap the rows use. The card keeps no
 * state of its own: expansion, pending deletes, suppressed reveals and the segmentation whose 3D
 * view is opening are passed in as flags, predicates or ids and reported back through callbacks,
 * so changing them means building the card again. Only the show-3D button is updated in place, by
 * updateSegmentationCardOpening3D, and resumeSegmentationCardNameEdit reopens a rename in a
 * rebuilt card.
 */
#include "ui/rightPanel/SegmentationCard.h"

#include "services/language/LanguageService.h"
#include "ui/common/PlainTextToolTip.h"
#include "ui/common/UiText.h"
#include "ui/rightPanel/SegmentationPanelWidgets.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace segmentationPanel {
namespace {

using ui::uiText;

// kGrey tints the neutral icons, kAccent the apply and check icons and the spinner arc, kDanger
// the delete icon.
const QColor kGrey(QStringLiteral("#8D98A8"));
const QColor kAccent(QStringLiteral("#20D7E5"));
const QColor kDanger(QStringLiteral("#F56C6C"));
// Rows shown while collapsed; the expand toggle exists only when there are more labels than this.
constexpr int kCollapsedRowCount = 5;

// The card header: shows the label count, or the rename button while the mouse is over it.
class HeaderHoverRevealWidget : public QWidget {
public:
    explicit HeaderHoverRevealWidget(QWidget* parent) : QWidget(parent) {}
    ~HeaderHoverRevealWidget() override = default;

    // idleWidget is the count holder and hoverWidget the edit-button holder; both are set by
    // buildHeader, and applyReveal does nothing until both are.
    QWidget* idleWidget = nullptr;
    QWidget* hoverWidget = nullptr;
    // editing is set while the name editor is open; suppressed keeps the edit button hidden after
    // a rename ends with the pointer over the header, until the mouse leaves.
    bool editing = false;
    bool suppressed = false;
    std::function<void()> onSuppressionCleared;

    // The segmentation of the card and the start of its rename, for taking over an open edit.
    QString segmentationId;
    std::function<SegmentNameEditor*(const QString& initialText)> beginRename;

    bool hovered() const { return pointerInside; }

    // Four cases: editing hides both; hovered but suppressed shows the count; hovered shows the
    // edit button; at rest shows the count.
    void applyReveal(bool hoveredNow)
    {
        if (!idleWidget || !hoverWidget) return;
        if (editing) {
            idleWidget->hide();
            hoverWidget->hide();
        } else if (hoveredNow && suppressed) {
            idleWidget->show();
            hoverWidget->hide();
        } else if (hoveredNow) {
            idleWidget->hide();
            hoverWidget->show();
        } else {
            idleWidget->show();
            hoverWidget->hide();
        }
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        pointerInside = true;
        applyReveal(true);
    }
    // Leaving clears a suppression and tells the caller, then shows the count unless a rename is
    // open and hides the edit button, without going through applyReveal.
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        pointerInside = false;
        if (suppressed) {
            suppressed = false;
            if (onSuppressionCleared) {
                // Called through a local copy so it keeps running even if the callback destroys
                // the header.
                const auto cleared = onSuppressionCleared;
                cleared();
            }
        }
        if (idleWidget) idleWidget->setVisible(!editing);
        if (hoverWidget) hoverWidget->hide();
    }

private:
    // Set by enterEvent and cleared by leaveEvent; it starts false on a new header.
    bool pointerInside = false;
};

// The action bar; leaving it while a delete waits for confirmation abandons the delete.
class SegmentationActionBar : public QWidget {
public:
    explicit SegmentationActionBar(QWidget* parent) : QWidget(parent) {}
    ~SegmentationActionBar() override = default;

    // Set by buildActionBar only while a delete is waiting for confirmation; otherwise leaving
    // does nothing extra.
    std::function<void()> onLeave;

protected:
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        if (onLeave) {
            const auto leave = onLeave;
            leave();
        }
    }
};

// The show-3D button: draws a turning arc while the 3D view is being prepared.
class LoadingCardActionButton : public QPushButton {
public:
    // The timer is a child of the button and is started by applyShow3DState at 80 ms, so each tick
    // turns the arc 30 degrees and a full turn takes 12 ticks.
    explicit LoadingCardActionButton(QWidget* parent) : QPushButton(parent), spinTimer(new QTimer(this))
    {
        QObject::connect(spinTimer, &QTimer::timeout, this, [this] {
            angle = (angle + 30) % 360;
            update();
        });
    }
    ~LoadingCardActionButton() override = default;

    bool loading = false;
    int angle = 0;
    QTimer* spinTimer = nullptr;

protected:
    // Draws the normal button, then, while loading, a faint 14 px ring centred in it with a 105
    // degree accent arc starting at angle; on a 24 px button the ring's box starts at 5,5.
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        if (!loading) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF square((width() - 14) / 2, (height() - 14) / 2, 14, 14);
        QPen pen(QColor(70, 82, 94, 180), 2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(square);
        pen.setColor(kAccent);
        painter.setPen(pen);
        // QPainter arc angles are in sixteenths of a degree, hence the factors of 16.
        painter.drawArc(square, angle * 16, 105 * 16);
    }
};

// The add button with a dashed outline.
class DashedAddButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    ~DashedAddButton() override = default;

protected:
    // Draws the dashed rounded outline over the plain button, accent-coloured while the pointer is
    // over it; the half-pixel inset keeps the 1 px line inside the edge.
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(underMouse() ? kAccent : QColor(QStringLiteral("#4A5662")), 1.0, Qt::DashLine, Qt::FlatCap);
        pen.setDashPattern({4, 3});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 5, 5);
    }
};

// Spinner, tool tip, icon and enabled state of the show-3D button for the segmentation whose 3D
// view is being prepared (none when the id is empty).
void applyShow3DState(LoadingCardActionButton* button, const QString& segmentationId,
                      const QString& openingSegmentation3DId)
{
    // Loading holds only for the segmentation whose id matches a non-empty opening id.
    const bool loading = !openingSegmentation3DId.isEmpty() && openingSegmentation3DId == segmentationId;
    const bool wasLoading = button->loading;
    button->loading = loading;
    if (loading) {
        // Started only when idle, so repeated calls during loading do not restart the spin.
        if (!button->spinTimer->isActive()) button->spinTimer->start(80);
        button->update();
        // The icon is cleared so the spinner is drawn alone.
        button->setIcon(QIcon());
        button->setToolTip(uiText("right.segmentation.generating3d"));
    } else {
        button->spinTimer->stop();
        button->angle = 0;
        button->update();
        // The box icon is set back only when loading ends or the button has none, so a repeat call
        // while idle keeps the current icon.
        if (wasLoading || button->icon().isNull()) {
            const QPixmap pixmap = cachedTintedIconPixmap(QStringLiteral("icon_box.svg"), QSize(14, 14), kGrey);
            if (!pixmap.isNull()) button->setIcon(QIcon(pixmap));
        }
        button->setToolTip(uiText("right.segmentation.show3d"));
    }
    // Disabled while any segmentation's 3D view is opening, including other cards', so only one
    // opening runs from these buttons at a time.
    button->setEnabled(openingSegmentation3DId.isEmpty());
    button->setCursor(button->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// One style for every action button, with hover, pressed and disabled shades.
QString actionButtonStyle()
{
    return QStringLiteral("QPushButton {  background: #242A30;  border: 1px solid #303842;  border-radius: 5px;  "
                          "padding: 0px;}"
                          "QPushButton:hover {  background: #29313A;  border-color: #4A5662;}"
                          "QPushButton:pressed {  background: #1D2329;}"
                          "QPushButton:disabled {  background: #20262C;  border-color: #2B323A;}");
}

// A 24 px square button that takes no keyboard focus; the icon is set only if the tinted pixmap
// loaded, otherwise the button shows none.
void setUpActionButton(QPushButton* button, const QString& iconName, const QColor& color, const QString& toolTip)
{
    button->setFixedSize(24, 24);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(toolTip);
    button->setStyleSheet(actionButtonStyle());
    const QPixmap pixmap = cachedTintedIconPixmap(iconName, QSize(14, 14), color);
    if (!pixmap.isNull()) {
        button->setIcon(QIcon(pixmap));
        button->setIconSize(QSize(14, 14));
    }
}

// The object name is what tests or later lookups find the button by; it is read as Latin-1.
QPushButton* createActionButton(QWidget* parent, const char* objectName, const QString& iconName,
                                const QColor& color, const QString& toolTip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    setUpActionButton(button, iconName, color, toolTip);
    return button;
}

// Ends a rename of the segmentation: puts the name back and reports a changed, non-empty name.
void finishHeaderRename(HeaderHoverRevealWidget* header, QHBoxLayout* layout, QWidget* nameLabel,
                        QWidget* countHolder, QWidget* confirm, QWidget* container, SegmentNameEditor* editor,
                        const QString& segmentationId, const QString& startName,
                        const SegmentationRenameCallback& onRenameSegmentation,
                        const SegmentationIdFunction& onSuppressHeaderReveal, bool commit)
{
    // A finish after the container has left the layout returns at the index check, so a second
    // finish has no effect.
    if (!editor->parentWidget()) return;
    const QString typed = editor->text().trimmed();
    const int index = layout->indexOf(container);
    if (index < 0) return;

    // Removes the container and the check button, which sits in the header layout on its own,
    // schedules both for deletion, and puts the name label back at the container's index.
    layout->removeWidget(container);
    layout->removeWidget(confirm);
    container->hide();
    confirm->hide();
    container->setParent(nullptr);
    confirm->setParent(nullptr);
    container->deleteLater();
    confirm->deleteLater();
    layout->insertWidget(index, nameLabel, 1);
    nameLabel->show();
    countHolder->show();

    header->editing = false;
    // While the pointer is still over the header the edit button stays hidden, and the caller is
    // told so a rebuilt header can start suppressed.
    header->suppressed = header->hovered();
    countHolder->show();
    if (header->hoverWidget) header->hoverWidget->hide();
    if (header->suppressed && onSuppressHeaderReveal) onSuppressHeaderReveal(segmentationId);

    // Only a non-empty trimmed name that differs from the one the header was built with is
    // reported.
    if (commit && !typed.isEmpty() && typed != startName && onRenameSegmentation) {
        onRenameSegmentation(segmentationId, typed);
    }
}

// Says that the library holds nothing of this segmentation's changes, as a measurement card does.
QLabel* createNotStoredBadge(QWidget* card)
{
    // Plain text in amber on a tinted background, with the longer explanation in its tooltip.
    auto* badge = new QLabel(card);
    badge->setObjectName(QStringLiteral("segmentationNotStoredBadge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setText(uiText("right.segmentation.notStored"));
    badge->setToolTip(ui::plainTextToolTip(uiText("right.segmentation.notStoredTip")));
    badge->setFixedHeight(18);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color: #E6A23C; font-size: 11px; font-weight: 600; "
                                        "background: rgba(230, 162, 60, 0.12); border: 1px solid rgba(230, 162, "
                                        "60, 0.35); border-radius: 4px; padding: 0 6px;"));
    return badge;
}

HeaderHoverRevealWidget* buildHeader(QWidget* card, const SegmentationPreview& preview,
                                     const SegmentationRenameCallback& onRenameSegmentation,
                                     const SegmentationPredicate& isHeaderRevealSuppressed,
                                     const SegmentationIdFunction& onSuppressHeaderReveal,
                                     const SegmentationIdFunction& onReleaseHeaderReveal)
{
    // Copied so the lambdas below capture the id as a value.
    const QString segmentationId = preview.segmentationId;
    auto* header = new HeaderHoverRevealWidget(card);
    header->setObjectName(QStringLiteral("segmentationCardHeader"));
    header->segmentationId = segmentationId;
    header->setMouseTracking(true);
    header->setFixedHeight(26);
    header->setStyleSheet(QStringLiteral("background: transparent;"));
    // With no release callback, onSuppressionCleared stays empty and leaving just clears the flag.
    if (onReleaseHeaderReveal) {
        header->onSuppressionCleared = [onReleaseHeaderReveal, segmentationId] {
            onReleaseHeaderReveal(segmentationId);
        };
    }
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    // The name takes the layout's stretch, so it gives up width before the count or the edit
    // button do.
    auto* name = new ElidedTextLabel(header);
    name->setObjectName(QStringLiteral("segmentationNameLabel"));
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name->setTextFormat(Qt::PlainText);
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    name->setStyleSheet(QStringLiteral("color: #D7DCE2; font-size: 13px; font-weight: 700; background: transparent;"));
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    name->fullText = preview.label;
    name->updateElidedText();
    name->setToolTip(ui::plainTextToolTip(preview.label));
    name->setFixedHeight(24);
    layout->addWidget(name, 1);

    auto* countHolder = new QWidget(header);
    countHolder->setFixedHeight(24);
    countHolder->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* countLayout = new QHBoxLayout(countHolder);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->setSpacing(0);
    auto* count = new QLabel(services::LanguageService::instance().formatCountText(
                                 QStringLiteral("right.segmentation.labelCount"), preview.labels.size()),
                             countHolder);
    count->setObjectName(QStringLiteral("segmentationLabelCount"));
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    count->setStyleSheet(QStringLiteral("color: #8D98A8; font-size: 11px; font-weight: 400; background: transparent;"));
    // Polishing applies the stylesheet's 11 px font before sizeHint is read, so the fixed width
    // fits the styled count text.
    count->ensurePolished();
    count->setFixedSize(count->sizeHint().width(), 24);
    countLayout->addWidget(count, 0, Qt::AlignRight | Qt::AlignVCenter);

    auto* editHolder = new QWidget(header);
    editHolder->setFixedSize(24, 24);
    editHolder->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* editLayout = new QHBoxLayout(editHolder);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(0);
    QToolButton* edit = createIconToolButton(editHolder, QStringLiteral("icon_edit.svg"), kGrey,
                                             uiText("right.segmentation.editSegmentationName"));
    edit->setObjectName(QStringLiteral("segmentationRenameButton"));
    edit->setAutoRaise(true);
    editLayout->addWidget(edit, 0, Qt::AlignRight | Qt::AlignVCenter);

    // Count and edit holders sit after the name; applyReveal shows one of them at a time.
    layout->addWidget(countHolder, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(editHolder, 0, Qt::AlignRight | Qt::AlignVCenter);
    header->idleWidget = countHolder;
    header->hoverWidget = editHolder;

    // The name at build time, used both as the rename's starting text and as the text a commit
    // must differ from.
    const QString startName = preview.label;
    // Works like a label row's rename, except the check button goes into the header layout after
    // the holders rather than into the container, and the editor is left-aligned and may shrink to
    // zero width.
    header->beginRename = [header, layout, name, countHolder, editHolder, segmentationId, startName,
                           onRenameSegmentation, onSuppressHeaderReveal](const QString& initialText)
        -> SegmentNameEditor* {
        // Returns nullptr when a rename is already open on this header.
        if (header->editing) return nullptr;
        auto* editor = new SegmentNameEditor(initialText, header);
        editor->segmentationId = segmentationId;
        QToolButton* confirm = createIconToolButton(header, QStringLiteral("icon_check.svg"), kAccent,
                                                    uiText("right.segmentation.confirmSegmentationName"));
        confirm->setObjectName(QStringLiteral("segmentationRenameConfirmButton"));

        auto* container = new QWidget(header);
        container->setObjectName(QStringLiteral("segmentationNameEditorContainer"));
        container->setFixedHeight(22);
        container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        container->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* containerLayout = new QHBoxLayout(container);
        containerLayout->setContentsMargins(0, 0, 0, 0);
        containerLayout->setSpacing(0);
        editor->setParent(container);
        editor->setMinimumWidth(0);
        editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        containerLayout->addWidget(editor, 1, Qt::AlignLeft | Qt::AlignVCenter);
        editor->owner = header;

        // The container takes the name's index with stretch 1; count and edit holders stay hidden
        // until finishHeaderRename restores the count.
        const int index = layout->indexOf(name);
        layout->removeWidget(name);
        layout->insertWidget(index, container, 1);
        name->hide();
        editHolder->hide();
        layout->addWidget(confirm, 0, Qt::AlignRight | Qt::AlignVCenter);
        container->show();
        confirm->show();

        header->editing = true;
        countHolder->hide();
        editHolder->hide();

        editor->setFocus(Qt::OtherFocusReason);
        editor->selectAll();
        // As in the label row, the guard makes every later finish a no-op once the editor is gone,
        // and the connections drop with the editor.
        QPointer<SegmentNameEditor> guard(editor);
        editor->onFinished = [header, layout, name, countHolder, confirm, container, guard, segmentationId,
                              startName, onRenameSegmentation, onSuppressHeaderReveal](bool commit) {
            if (!guard) return;
            finishHeaderRename(header, layout, name, countHolder, confirm, container, guard, segmentationId,
                               startName, onRenameSegmentation, onSuppressHeaderReveal, commit);
        };
        QObject::connect(editor, &QLineEdit::returnPressed, editor, [guard] {
            if (guard) guard->finish(true);
        });
        QObject::connect(confirm, &QToolButton::clicked, editor, [guard] {
            if (guard) guard->finish(true);
        });
        return editor;
    };
    // The edit button always starts from the name the header was built with.
    QObject::connect(edit, &QToolButton::clicked, header, [header, startName] {
        if (header->beginRename) header->beginRename(startName);
    });

    // Suppression is read from the caller, because the flag on a new header starts false; with no
    // predicate it stays false.
    header->suppressed = isHeaderRevealSuppressed && isHeaderRevealSuppressed(segmentationId);
    header->applyReveal(header->underMouse());
    return header;
}

// Builds either the lone delete confirm button or the four normal buttons, all pushed to the right
// by a leading stretch.
SegmentationActionBar* buildActionBar(QWidget* card, const QString& segmentationId, bool confirmingDelete,
                                      const SegmentationIdFunction& onBeginDeleteConfirmation,
                                      const SegmentationIdFunction& onCancelDeleteConfirmation,
                                      const SegmentationIdFunction& onDeleteSegmentation,
                                      const SegmentationIdFunction& onApplySegmentation,
                                      const SegmentationIdFunction& onExportSegmentation,
                                      const SegmentationIdFunction& onShowSegmentation3D,
                                      const QString& openingSegmentation3DId)
{
    auto* bar = new SegmentationActionBar(card);
    bar->setObjectName(QStringLiteral("segmentationActionBar"));
    bar->setMouseTracking(true);
    bar->setFixedHeight(24);
    bar->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addStretch(1);

    // Wraps an id callback into a no-argument slot bound to this segmentation; an empty callback
    // gives a slot that does nothing.
    const auto callWithId = [segmentationId](const SegmentationIdFunction& function) {
        return [function, segmentationId] {
            if (function) function(segmentationId);
        };
    };

    // While confirming, only the confirm button appears and leaving the bar cancels; the function
    // returns before any normal button is made.
    if (confirmingDelete) {
        QPushButton* confirm = createDeleteConfirmButton(bar, uiText("right.segmentation.confirmDeleteSegmentation"));
        confirm->setObjectName(QStringLiteral("segmentationDeleteConfirmButton"));
        QObject::connect(confirm, &QPushButton::clicked, bar, callWithId(onDeleteSegmentation));
        layout->addWidget(confirm, 0, Qt::AlignRight | Qt::AlignVCenter);
        if (onCancelDeleteConfirmation) bar->onLeave = callWithId(onCancelDeleteConfirmation);
        return bar;
    }

    // Gets its loading state at once, so a bar built during an opening already spins, or is
    // disabled for another card's opening.
    auto* show3D = new LoadingCardActionButton(bar);
    show3D->setObjectName(QStringLiteral("segmentationShow3DButton"));
    setUpActionButton(show3D, QStringLiteral("icon_box.svg"), kGrey, uiText("right.segmentation.show3d"));
    QObject::connect(show3D, &QPushButton::clicked, bar, callWithId(onShowSegmentation3D));
    applyShow3DState(show3D, segmentationId, openingSegmentation3DId);
    layout->addWidget(show3D, 0, Qt::AlignRight | Qt::AlignVCenter);

    QPushButton* exportButton = createActionButton(bar, "segmentationExportButton", QStringLiteral("tool_export.svg"),
                                                   kGrey, uiText("right.segmentation.exportNii"));
    QObject::connect(exportButton, &QPushButton::clicked, bar, callWithId(onExportSegmentation));
    layout->addWidget(exportButton, 0, Qt::AlignRight | Qt::AlignVCenter);

    QPushButton* apply =
        createActionButton(bar, "segmentationApplyButton", QStringLiteral("tool_apply_current_view.svg"), kAccent,
                           uiText("right.segmentation.applyCurrentView"));
    QObject::connect(apply, &QPushButton::clicked, bar, callWithId(onApplySegmentation));
    layout->addWidget(apply, 0, Qt::AlignRight | Qt::AlignVCenter);

    QPushButton* remove = createActionButton(bar, "segmentationDeleteButton", QStringLiteral("icon_trash2.svg"),
                                             kDanger, uiText("right.segmentation.deleteSegmentation"));
    QObject::connect(remove, &QPushButton::clicked, bar, callWithId(onBeginDeleteConfirmation));
    layout->addWidget(remove, 0, Qt::AlignRight | Qt::AlignVCenter);
    return bar;
}

} // namespace

QWidget* createSegmentationCard(
    QWidget* parent, const SegmentationPreview& preview, bool expanded, const SegmentationIdFunction& onToggleExpanded,
    const SegmentationIdFunction& onAddSegment, const SegmentSelectCallback& onSelectSegment,
    const SegmentationRenameCallback& onRenameSegmentation, const SegmentRenameCallback& onRenameSegment,
    const SegmentDeleteCallback& onDeleteSegment, const SegmentVisibilityCallback& onSegmentVisibilityChanged,
    bool confirmingDelete, const SegmentationIdFunction& onBeginDeleteConfirmation,
    const SegmentationIdFunction& onCancelDeleteConfirmation, const SegmentationIdFunction& onDeleteSegmentation,
    const SegmentPredicate& isSegmentDeleteConfirming, const SegmentFunction& onBeginSegmentDeleteConfirmation,
    const SegmentFunction& onCancelSegmentDeleteConfirmation, const SegmentPredicate& isSegmentRevealSuppressed,
    const SegmentFunction& onSuppressSegmentReveal, const SegmentFunction& onReleaseSegmentReveal,
    const SegmentationPredicate& isHeaderRevealSuppressed, const SegmentationIdFunction& onSuppressHeaderReveal,
    const SegmentationIdFunction& onReleaseHeaderReveal, const SegmentationIdFunction& onApplySegmentation,
    const SegmentationIdFunction& onExportSegmentation, const SegmentationIdFunction& onShowSegmentation3D,
    const QString& openingSegmentation3DId)
{
    const QString segmentationId = preview.segmentationId;
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("segmentationCard"));
    // The active segmentation's card gets an accent border, the others a neutral one.
    card->setStyleSheet(QStringLiteral("QWidget#segmentationCard {  background-color: #1F2326;  border: 1px solid %1;  "
                                       "border-radius: 6px;}")
                            .arg(preview.active ? QStringLiteral("#20D7E5") : QStringLiteral("#2A3036")));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 9, 10, 10);
    layout->setSpacing(8);

    layout->addWidget(buildHeader(card, preview, onRenameSegmentation, isHeaderRevealSuppressed,
                                  onSuppressHeaderReveal, onReleaseHeaderReveal));
    // On a line of its own under the name, which keeps the header's width.
    if (preview.notStored) layout->addWidget(createNotStoredBadge(card), 0, Qt::AlignLeft | Qt::AlignVCenter);

    // With 8 labels and collapsed, 5 rows show plus the toggle; with exactly 5, all 5 show and no
    // toggle; expanded shows every row.
    const int total = int(preview.labels.size());
    const int shown = (expanded || total < kCollapsedRowCount) ? total : kCollapsedRowCount;
    for (int i = 0; i < shown; ++i) {
        const SegmentLabelPreview& label = preview.labels.at(i);
        const QString id = label.segmentationId;
        const int index = label.segmentIndex;
        // Binds a per-segment callback to this label's id and index, passing on an empty function
        // when the callback is empty so the row treats it as unset.
        const auto bind = [id, index](const SegmentFunction& function) -> std::function<void()> {
            if (!function) return {};
            return [function, id, index] { function(id, index); };
        };
        // The confirming and suppressed flags come from the caller's predicates for this segment;
        // with no predicate both are false.
        QWidget* row = createLabelRow(
            card, label, onSelectSegment, onRenameSegment, onDeleteSegment, onSegmentVisibilityChanged,
            isSegmentDeleteConfirming && isSegmentDeleteConfirming(segmentationId, index),
            bind(onBeginSegmentDeleteConfirmation), bind(onCancelSegmentDeleteConfirmation),
            isSegmentRevealSuppressed && isSegmentRevealSuppressed(segmentationId, index),
            bind(onSuppressSegmentReveal), bind(onReleaseSegmentReveal));
        layout->addWidget(row, 0);
    }

    // The toggle exists only when rows can be hidden; it reads as collapse when expanded, or
    // offers to expand all with the total count.
    if (total > kCollapsedRowCount) {
        auto* toggle = new QPushButton(expanded ? uiText("right.segmentation.collapseLabels")
                                                : uiText("right.segmentation.expandAllLabels", {total}),
                                       card);
        toggle->setObjectName(QStringLiteral("segmentationExpandButton"));
        toggle->setFixedHeight(22);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setFocusPolicy(Qt::NoFocus);
        toggle->setStyleSheet(QStringLiteral("QPushButton {  background: transparent;  border: none;  color: #8D98A8;  "
                                             "font-size: 11px;  font-weight: 500;  padding: 0px;  text-align: left;}"
                                             "QPushButton:hover {  color: #D7DCE2;}"));
        QObject::connect(toggle, &QPushButton::clicked, card, [onToggleExpanded, segmentationId] {
            if (onToggleExpanded) onToggleExpanded(segmentationId);
        });
        layout->addWidget(toggle);
        layout->addSpacing(4);
    }

    // Asks onAddSegment for a new label in this segmentation; the icon is loaded untinted, unlike
    // the action buttons.
    auto* add = new DashedAddButton(uiText("right.segmentation.addLabel"), card);
    add->setObjectName(QStringLiteral("segmentationAddLabelButton"));
    add->setFixedHeight(30);
    add->setCursor(Qt::PointingHandCursor);
    add->setFocusPolicy(Qt::NoFocus);
    add->setIcon(loadIcon(QStringLiteral("icon_plus.svg")));
    add->setIconSize(QSize(14, 14));
    add->setStyleSheet(QStringLiteral("QPushButton {  background: transparent;  border: none;  color: #8D98A8;  "
                                      "font-size: 12px;  font-weight: 500;  padding: 0px 10px;  text-align: left;}"
                                      "QPushButton:hover {  color: #20D7E5;}"));
    QObject::connect(add, &QPushButton::clicked, card, [onAddSegment, segmentationId] {
        if (onAddSegment) onAddSegment(segmentationId);
    });
    layout->addWidget(add);
    layout->addSpacing(8);

    // The action bar ends the card; while a delete is being confirmed it holds only the confirm
    // button.
    layout->addWidget(buildActionBar(card, segmentationId, confirmingDelete, onBeginDeleteConfirmation,
                                     onCancelDeleteConfirmation, onDeleteSegmentation, onApplySegmentation,
                                     onExportSegmentation, onShowSegmentation3D, openingSegmentation3DId));
    return card;
}

// Updates only the show-3D button in place, found by its object name; a card built while
// confirming a delete has none and is left unchanged.
void updateSegmentationCardOpening3D(QWidget* card, const QString& segmentationId,
                                     const QString& openingSegmentation3DId)
{
    if (!card) return;
    for (QPushButton* button : card->findChildren<QPushButton*>(QStringLiteral("segmentationShow3DButton"))) {
        if (auto* show3D = dynamic_cast<LoadingCardActionButton*>(button)) {
            applyShow3DState(show3D, segmentationId, openingSegmentation3DId);
        }
    }
}

// With a segment index the edit goes to the matching label row, otherwise to the header; rows and
// header are direct children of the card, so only this card's own widgets are searched.
bool resumeSegmentationCardNameEdit(QWidget* card, const SegmentNameEditState& state)
{
    if (!card) return false;
    if (state.segmentIndex) {
        for (QWidget* row : card->findChildren<QWidget*>(QStringLiteral("segmentLabelRow"), Qt::FindDirectChildrenOnly)) {
            if (resumeLabelRowNameEdit(row, state)) return true;
        }
        return false;
    }
    for (QWidget* child : card->findChildren<QWidget*>(QStringLiteral("segmentationCardHeader"),
                                                       Qt::FindDirectChildrenOnly)) {
        auto* header = dynamic_cast<HeaderHoverRevealWidget*>(child);
        if (!header || header->segmentationId != state.segmentationId || !header->beginRename) continue;
        // Fails at once, without trying other headers, if this header already has a rename open.
        SegmentNameEditor* editor = header->beginRename(state.text);
        if (!editor) return false;
        editor->restoreEditState(state);
        return true;
    }
    return false;
}

} // namespace segmentationPanel
