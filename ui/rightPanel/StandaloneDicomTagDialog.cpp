/*
 * Shows a searchable tree of DICOM tag rows in four columns: Tag, Keyword, VR and Value. The
 * constructor keeps the item list, builds the widgets and connects them, creates one
 * QTreeWidgetItem per row recursively, then runs the filter once. Each keystroke restarts a
 * single-shot timer, so the filter runs only after typing pauses. The filter hides non-matching
 * rows, colours matched rows and expands the ancestors of matches. refreshTexts retranslates the
 * labels and the max-depth rows, both in tagItems and in the built tree, and runs the search again
 * if one is active. Small triangle icons in column 0 take the place of the branch decorations,
 * which are turned off.
 */
#include "ui/rightPanel/StandaloneDicomTagDialog.h"

#include "services/language/LanguageService.h"
#include "ui/common/PlainTextToolTip.h"
#include "ui/common/UiText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <functional>

namespace {

// Every per-column loop depends on this count matching the four header labels and the four texts
// built in appendTagItem.
constexpr int kColumnCount = 4;

// A function-local static, so the colour is built once on first use and returned by reference.
const QColor& normalTextColor()
{
    static const QColor color(QStringLiteral("#D7DCE2"));
    return color;
}

const QColor& matchTextColor()
{
    static const QColor color(QStringLiteral("#20D7E5"));
    return color;
}

using ui::uiText;

// A small filled triangle: pointing down when expanded, right when collapsed.
QIcon tagTreeArrowIcon(bool expanded)
{
    // 12 by 12 pixels, the same as the icon size set on the tree, so the icon is not scaled.
    QPixmap picture(12, 12);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(expanded ? QStringLiteral("#20D7E5") : QStringLiteral("#8D98A8")));
    QPolygonF triangle;
    if (expanded) {
        triangle << QPointF(2, 4) << QPointF(10, 4) << QPointF(6, 8);
    } else {
        triangle << QPointF(4, 2) << QPointF(4, 10) << QPointF(8, 6);
    }
    painter.drawPolygon(triangle, Qt::OddEvenFill);
    painter.end();
    return QIcon(picture);
}

// A row with no children gets an empty icon; otherwise the triangle follows the row's current
// expansion state.
void updateArrowIcon(QTreeWidgetItem* item)
{
    item->setIcon(0, item->childCount() > 0 ? tagTreeArrowIcon(item->isExpanded()) : QIcon());
}

// Depth-first and pre-order over the whole subtree; a null item ends that branch.
void refreshTagTreeArrowIcons(QTreeWidgetItem* item)
{
    if (!item) return;
    updateArrowIcon(item);
    for (int i = 0; i < item->childCount(); ++i) refreshTagTreeArrowIcons(item->child(i));
}

// The same brush goes on all four columns, so the whole row takes one colour.
void applyTagItemForeground(QTreeWidgetItem* item, const QColor& color)
{
    const QBrush brush(color);
    for (int column = 0; column < kColumnCount; ++column) item->setForeground(column, brush);
}

QString dialogStyleSheet()
{
    return QStringLiteral(
        "QDialog {  background: #1A1E21;}"
        "QLabel {  color: #D7DCE2;  background: transparent;}"
        "QLineEdit {  background: #111418;  border: 1px solid #2A3036;  border-radius: 5px;  color: #D7DCE2;  "
        "font-size: 12px;  padding: 8px 10px;}"
        "QLineEdit:focus {  border-color: #20D7E5;}"
        "QTreeWidget {  background: #111418;  alternate-background-color: #161B1F;  border: 1px solid #2A3036;  "
        "color: #D7DCE2;  gridline-color: #242A30;  font-size: 12px;  outline: none;}"
        "QTreeWidget::item {  border-right: 1px solid #242A30;  border-bottom: 1px solid #242A30;  "
        "padding: 6px 8px;}"
        "QTreeWidget::item:selected {  background: #242A30;  color: #D7DCE2;}"
        "QTreeWidget::branch {  background: transparent;}"
        "QHeaderView::section {  background: #1F2326;  border: none;  border-right: 1px solid #2A3036;  "
        "border-bottom: 1px solid #2A3036;  color: #8D98A8;  font-size: 12px;  font-weight: 600;  "
        "padding: 8px 10px;}"
        "QScrollBar:vertical, QScrollBar:horizontal {  background: transparent;  margin: 0px;}"
        "QScrollBar:vertical {  width: 8px;}"
        "QScrollBar:horizontal {  height: 8px;}"
        "QScrollBar::handle:vertical, QScrollBar::handle:horizontal {  background: #36404A;  border-radius: 4px;}"
        "QScrollBar::add-line, QScrollBar::sub-line {  width: 0px;  height: 0px;  border: none;  "
        "background: transparent;}"
        "QScrollBar::add-page, QScrollBar::sub-page {  background: transparent;}"
        "QPushButton {  background: #20D7E5;  border: none;  border-radius: 5px;  color: #111418;  font-size: 13px;  "
        "font-weight: 600;  min-width: 72px;  padding: 7px 16px;}"
        "QPushButton:hover {  background: #58F0FF;}");
}

} // namespace

// The order matters: setupUi creates tagTree before rebuildTagTree fills it. applyFilter then
// shows the tree, or shows the empty label when the list has no rows.
StandaloneDicomTagDialog::StandaloneDicomTagDialog(QList<StandaloneDicomTagItem> items, QWidget* parent)
    : QDialog(parent), tagItems(std::move(items))
{
    setupUi();
    rebuildTagTree();
    applyFilter();
}

StandaloneDicomTagDialog::~StandaloneDicomTagDialog() = default;

void StandaloneDicomTagDialog::setupUi()
{
    resize(1080, 720);
    setMinimumSize(900, 600);
    // Non-modal, so the rest of the window stays usable while the dialog is open.
    setModal(false);
    setStyleSheet(dialogStyleSheet());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(12);

    searchEdit = new QLineEdit(this);
    layout->addWidget(searchEdit);

    filterTimer = new QTimer(this);
    // Each textChanged restarts the timer. For example, four quick keystrokes produce one filter
    // pass, 180 ms after the last key.
    filterTimer->setSingleShot(true);
    filterTimer->setInterval(180);

    tagTree = new QTreeWidget(this);
    tagTree->setColumnCount(kColumnCount);
    tagTree->setHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Keyword"), QStringLiteral("VR"),
                              QStringLiteral("Value")});
    tagTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tagTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tagTree->setSelectionMode(QAbstractItemView::SingleSelection);
    tagTree->setAlternatingRowColors(true);
    tagTree->setUniformRowHeights(true);
    // Without root decoration, the arrow icons set in column 0 are the only expand marker.
    tagTree->setRootIsDecorated(false);
    tagTree->setIndentation(18);
    tagTree->setIconSize(QSize(12, 12));
    QHeaderView* header = tagTree->header();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->resizeSection(1, 320);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(tagTree, 1);

    emptyLabel = new QLabel(this);
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setStyleSheet(QStringLiteral("color: #8D98A8; font-size: 13px; background: transparent;"));
    // The tree and the label share the layout with equal stretch; applyFilter makes exactly one of
    // them visible.
    layout->addWidget(emptyLabel, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setIcon(QIcon()); // some styles add a stock icon to dialog buttons
    layout->addWidget(buttons);

    // Called once the widgets exist, because it null-checks them. The tree is still empty here, so
    // only the max-depth values in tagItems are retexted, and rebuildTagTree then uses them.
    refreshTexts();

    connect(searchEdit, &QLineEdit::textChanged, this, [this] { scheduleFilter(); });
    connect(filterTimer, &QTimer::timeout, this, [this] { applyFilter(); });
    // These handlers set the arrow directly when a row expands or collapses; updateArrowIcon also
    // covers rows changed by the filter.
    connect(tagTree, &QTreeWidget::itemExpanded, this,
            [](QTreeWidgetItem* item) { item->setIcon(0, tagTreeArrowIcon(true)); });
    connect(tagTree, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { item->setIcon(0, tagTreeArrowIcon(false)); });
    // accept() closes the dialog with an accepted result.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
}

void StandaloneDicomTagDialog::refreshTexts()
{
    // Public so the owner can call it on a language change; each widget is null-checked in case it
    // does not exist yet.
    setWindowTitle(uiText("dialog.dicomTags.title"));
    if (searchEdit) searchEdit->setPlaceholderText(uiText("dialog.dicomTags.searchPlaceholder"));
    if (emptyLabel) emptyLabel->setText(uiText("dialog.dicomTags.empty"));
    if (okButton) okButton->setText(uiText("dialog.dicomTags.ok"));
    refreshMaxDepthRows();
}

void StandaloneDicomTagDialog::refreshMaxDepthRows()
{
    const QString depthText = uiText("dialog.dicomTags.maxSequenceDepth");
    bool changed = false;
    // Held in a std::function so the lambda can call itself for nested children. changed records
    // whether any value actually differed.
    std::function<void(QList<StandaloneDicomTagItem>&)> retextRows = [&](QList<StandaloneDicomTagItem>& rows) {
        for (StandaloneDicomTagItem& row : rows) {
            if (isMaxSequenceDepthRow(row.tag, row.keyword, row.vr) && row.value != depthText) {
                row.value = depthText;
                changed = true;
            }
            retextRows(row.children);
        }
    };
    retextRows(tagItems);
    // When no value changed, the tree is left untouched, so a call with the same language does no
    // tree work.
    if (!changed || !tagTree) return;
    // In place, so that the rows keep their expansion.
    for (QTreeWidgetItemIterator it(tagTree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        // Tree rows are recognised with the same predicate applied to columns 0–2, which hold tag,
        // keyword and VR.
        if (!isMaxSequenceDepthRow(item->text(0), item->text(1), item->text(2))) continue;
        item->setText(3, depthText);
        // The tooltip is kept in step with the new cell text.
        item->setToolTip(3, ui::plainTextToolTip(depthText));
    }
    // A search decides again which rows match the new text.
    if (searchEdit && !searchEdit->text().trimmed().isEmpty()) applyFilter();
}

void StandaloneDicomTagDialog::scheduleFilter()
{
    if (filterTimer) filterTimer->start();
}

void StandaloneDicomTagDialog::rebuildTagTree()
{
    if (!tagTree) return;
    // Repaints are paused while clear() deletes the old items and every row is re-added.
    tagTree->setUpdatesEnabled(false);
    tagTree->clear();
    for (const StandaloneDicomTagItem& item : tagItems) appendTagItem(nullptr, item);
    // After all rows exist, each row's icon is recomputed from its child count and expansion
    // state.
    for (int i = 0; i < tagTree->topLevelItemCount(); ++i) refreshTagTreeArrowIcons(tagTree->topLevelItem(i));
    tagTree->setUpdatesEnabled(true);
}

void StandaloneDicomTagDialog::appendTagItem(QTreeWidgetItem* parent, const StandaloneDicomTagItem& item) const
{
    if (!tagTree) return;
    // The text order must match the header: tag, keyword, VR, value.
    const QStringList texts{item.tag, item.keyword, item.vr, item.value};
    auto* treeItem = new QTreeWidgetItem(texts);
    for (int column = 0; column < kColumnCount; ++column) {
        // Values come from the file: a name such as "<b>X</b>" must show its brackets.
        treeItem->setToolTip(column, ui::plainTextToolTip(texts.at(column)));
    }
    if (parent) {
        parent->addChild(treeItem);
    } else {
        tagTree->addTopLevelItem(treeItem);
    }
    // New rows start collapsed, so a row that has children gets the right-pointing arrow.
    treeItem->setIcon(0, item.children.isEmpty() ? QIcon() : tagTreeArrowIcon(false));
    for (const StandaloneDicomTagItem& child : item.children) appendTagItem(treeItem, child);
}

void StandaloneDicomTagDialog::applyFilter()
{
    if (!searchEdit || !tagTree || !emptyLabel) return;
    tagTree->setUpdatesEnabled(false);
    // The text is trimmed, so a search of only spaces counts as empty and shows every row.
    const QString search = searchEdit->text().trimmed();
    bool anyVisible = false;
    for (int i = 0; i < tagTree->topLevelItemCount(); ++i) {
        // The recursive call sits on the left of the ||, so it runs for every top-level row even
        // after a match; otherwise later rows would keep stale visibility.
        anyVisible = updateTreeItemFilter(tagTree->topLevelItem(i), search) || anyVisible;
    }
    tagTree->setVisible(anyVisible);
    emptyLabel->setVisible(!anyVisible);
    tagTree->setUpdatesEnabled(true);
    // The viewport is repainted explicitly after updates are re-enabled, so the new visibility and
    // colours appear at once.
    tagTree->viewport()->update();
}

// Post-order: children are filtered first, then a row is hidden only if neither it nor any
// descendant matches. For example, searching "pat" colours a PatientName row; its non-matching
// sequence parent stays visible in the normal colour and is expanded. Clearing the search
// collapses every row. A non-empty search without a child match leaves expansion as it is.
bool StandaloneDicomTagDialog::updateTreeItemFilter(QTreeWidgetItem* item, const QString& search) const
{
    if (!item) return false;
    const bool selfMatch = search.isEmpty() || matchesKeyword(item, search);
    bool childMatch = false;
    for (int i = 0; i < item->childCount(); ++i) {
        // The call comes before the ||, so every child is visited and updated.
        childMatch = updateTreeItemFilter(item->child(i), search) || childMatch;
    }
    item->setHidden(!selfMatch && !childMatch);
    // Only rows that match a non-empty search get the match colour; all others return to the
    // normal colour.
    applyTagItemForeground(item, !search.isEmpty() && selfMatch ? matchTextColor() : normalTextColor());
    if (!search.isEmpty() && childMatch) {
        item->setExpanded(true);
    } else if (search.isEmpty()) {
        item->setExpanded(false);
    }
    updateArrowIcon(item);
    return selfMatch || childMatch;
}

bool StandaloneDicomTagDialog::matchesKeyword(const QTreeWidgetItem* item, const QString& search)
{
    // An empty search matches every row. A null item matches nothing.
    if (search.isEmpty()) return true;
    if (!item) return false;
    for (int column = 0; column < kColumnCount; ++column) {
        // A case-insensitive substring match in any column. For example, "ct" matches a value
        // "CT".
        if (item->text(column).contains(search, Qt::CaseInsensitive)) return true;
    }
    return false;
}
