/*
 * Builds the right panel's measurement cards. Each card has a header with the tool icon, its
 * translated name and an optional not-stored badge; an info line with series and instance numbers
 * and the series description; a one-column grid of value pills; and a note section with edit,
 * delete, cancel and confirm buttons. createMeasurementCard assembles these parts and wires the
 * note buttons to the callbacks it receives. setMeasurementNoteEditing switches the note editor
 * between read-only and editing, and applyMeasurementCardSelectedState restyles the card's frame.
 * The card carries its record id and a static signature as properties, and
 * rebuildMeasurementValuesGrid replaces only the values grid inside an existing card.
 */
#include "ui/rightPanel/MeasurementCard.h"

#include "services/language/LanguageService.h"
#include "services/models/MeasurementRecord.h"
#include "ui/common/PlainTextToolTip.h"
#include "ui/common/TintedIconPixmap.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using standalone::services::models::MeasurementRecord;

namespace {

// A control character is unlikely to occur in the joined texts, so neighbouring fields cannot run
// together: "ab","c" and "a","bc" give different signatures.
const QChar kFieldSeparator(0x1F);
const QString kAccent = QStringLiteral("#20D7E5");
const QString kMetaStyle =
    QStringLiteral("color: #8D98A8; font-size: 11px; font-weight: 400; background: transparent;");

QString uiText(const QString& key)
{
    return services::LanguageService::instance().text(key);
}

// Maps tool names to icon files. Any name not listed, including an empty one, falls back to the
// arrow icon.
QString toolIconFile(const QString& toolName)
{
    static const QHash<QString, QString> icons = {
        {QStringLiteral("Angle"), QStringLiteral("standalone_tool_angle.svg")},
        {QStringLiteral("Length"), QStringLiteral("standalone_tool_length.svg")},
        {QStringLiteral("CircleROI"), QStringLiteral("standalone_tool_circle.svg")},
        {QStringLiteral("SplineROI"), QStringLiteral("standalone_tool_spline_roi.svg")},
        {QStringLiteral("RectangleROI"), QStringLiteral("standalone_tool_rectangle.svg")},
        {QStringLiteral("Bidirectional"), QStringLiteral("tool_bidirectional.svg")},
        {QStringLiteral("EllipticalROI"), QStringLiteral("standalone_tool_elliptical.svg")},
    };
    return icons.value(toolName, QStringLiteral("tool_arrow.svg"));
}

// The translated tool name, or the tool name itself when the table has no text for it.
QString toolTitle(const QString& toolName)
{
    const QString key = QStringLiteral("toolName.%1").arg(toolName);
    const QString text = uiText(key);
    // A text equal to the key is treated as missing. For example, a tool "Probe" with no
    // "toolName.Probe" entry is titled "Probe".
    return text == key ? toolName : text;
}

QLabel* createMetaLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(parent);
    // Plain text, so record text is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(kMetaStyle);
    label->setFixedHeight(18);
    return label;
}

QPushButton* createNoteTextButton(QWidget* parent, const QString& text, const char* color, const char* hoverColor)
{
    auto* button = new QPushButton(text, parent);
    // The width comes from measurementTextButtonWidth, so it is never below 38 px.
    button->setFixedSize(measurementTextButtonWidth(text), 22);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton {  background: transparent;  border: none;  color: %1;  "
                                         "font-size: 12px;  font-weight: 600;  padding: 0 2px;}"
                                         "QPushButton:hover { color: %2; }")
                              .arg(QLatin1String(color), QLatin1String(hoverColor)));
    return button;
}

// Tells that the library holds no row for the measurement, so it is gone after a restart.
QLabel* createNotStoredBadge(QWidget* parent)
{
    // Named so that the badge can be looked up with findChild or matched by a style rule.
    auto* badge = new QLabel(parent);
    badge->setObjectName(QStringLiteral("measurementNotStoredBadge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setText(uiText(QStringLiteral("right.measurement.notStored")));
    badge->setToolTip(ui::plainTextToolTip(uiText(QStringLiteral("right.measurement.notStoredTip"))));
    badge->setFixedHeight(18);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color: #E6A23C; font-size: 11px; font-weight: 600; "
                                        "background: rgba(230, 162, 60, 0.12); border: 1px solid rgba(230, 162, 60, "
                                        "0.35); border-radius: 4px; padding: 0 6px;"));
    return badge;
}

// One row of the values grid: the key on the left, and on the right the value split by
// splitMeasurementValueText into a number and a smaller unit label. For example, "12.34 mm" shows
// "12.34" and "mm".
QWidget* createValuePill(QWidget* parent, const MeasurementValueRow& row)
{
    auto* pill = new QWidget(parent);
    pill->setObjectName(QStringLiteral("measurementValuePill"));
    // Without this attribute a plain QWidget does not paint the style sheet's background, border
    // and radius.
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setFixedHeight(26);
    pill->setStyleSheet(QStringLiteral("QWidget#measurementValuePill {  background-color: rgba(255, 255, 255, 0.025);  "
                                       "border: 1px solid rgba(141, 152, 168, 0.10);  border-radius: 5px;}"));
    auto* box = new QHBoxLayout(pill);
    box->setContentsMargins(8, 2, 8, 2);
    box->setSpacing(10);

    auto* key = new QLabel(pill);
    key->setObjectName(QStringLiteral("measurementValueKeyLabel"));
    key->setTextFormat(Qt::PlainText);
    key->setText(row.key);
    key->setStyleSheet(QStringLiteral("color: #8894A3; font-size: 11px; font-weight: 500; background: transparent;"));
    key->setFixedHeight(20);
    // A minimum width of 64 keeps short keys such as "Max" from squeezing the value column to
    // their width.
    key->setMinimumWidth(64);
    key->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->addWidget(key, 0, Qt::AlignLeft | Qt::AlignVCenter);

    auto* valueBox = new QWidget(pill);
    valueBox->setStyleSheet(QStringLiteral("background: transparent;"));
    valueBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* valueLayout = new QHBoxLayout(valueBox);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    valueLayout->setSpacing(4);
    // The leading stretch pushes the number and unit to the pill's right edge.
    valueLayout->addStretch();
    const auto [mainText, unitText] = splitMeasurementValueText(row.valueText);

    auto* primary = new QLabel(valueBox);
    primary->setObjectName(QStringLiteral("measurementValuePrimaryLabel"));
    primary->setTextFormat(Qt::PlainText);
    primary->setText(mainText);
    primary->setStyleSheet(
        QStringLiteral("color: #E2E8EF; font-size: 12px; font-weight: 500; background: transparent;"));
    primary->setFixedHeight(20);
    primary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueLayout->addWidget(primary, 0, Qt::AlignRight | Qt::AlignVCenter);

    auto* unit = new QLabel(valueBox);
    unit->setObjectName(QStringLiteral("measurementValueUnitLabel"));
    unit->setTextFormat(Qt::PlainText);
    unit->setText(unitText);
    unit->setStyleSheet(QStringLiteral("color: #8995A3; font-size: 10px; font-weight: 400; background: transparent;"));
    unit->setFixedHeight(18);
    unit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A value with no space, such as a unitless "3.14", hides the unit label so no gap is left.
    unit->setVisible(!unitText.isEmpty());
    valueLayout->addWidget(unit, 0, Qt::AlignRight | Qt::AlignVCenter);

    box->addWidget(valueBox, 1);
    return pill;
}

} // namespace

MeasurementCardWidget::MeasurementCardWidget(const QString& recordId, MeasurementSelectedCallback selectedCallback,
                                             QWidget* parent)
    : QWidget(parent), recordId(recordId), selectedCallback(std::move(selectedCallback))
{
}

MeasurementCardWidget::~MeasurementCardWidget() = default;

// A left release inside the card selects it, unless the release lands on a button or a note
// editor. The loop walks up from the child under the cursor, which matters because a click on the
// editor usually hits its viewport, not the QTextEdit itself. Those widgets handle their own
// clicks, and the edit button selects the card itself.
void MeasurementCardWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    if (event->button() == Qt::LeftButton && rect().contains(position)) {
        for (QWidget* widget = childAt(position); widget; widget = widget->parentWidget()) {
            if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QTextEdit*>(widget)) {
                QWidget::mouseReleaseEvent(event);
                return;
            }
        }
        if (selectedCallback) selectedCallback(recordId);
    }
    QWidget::mouseReleaseEvent(event);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), fullText(text)
{
    setTextFormat(Qt::PlainText);
    updateElidedText();
}

ElidedLabel::~ElidedLabel() = default;

void ElidedLabel::updateElidedText()
{
    // Re-elides the full text to the current width on every resize. The width is clamped at 0 so a
    // label not yet laid out gets no negative width.
    setText(fontMetrics().elidedText(fullText, Qt::ElideRight, std::max(0, width())));
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElidedText();
}

// Joins the fields shown by the card's fixed parts: header, badge and info line. Values and note
// are left out. The "notStored" and "noImage" markers are added because they change the badge and
// whether an instance number is shown.
QString buildMeasurementCardStaticSignature(const MeasurementRecord& record)
{
    QStringList parts{record.recordId,
                      record.toolDisplayName,
                      record.toolName,
                      record.instance.seriesDescription,
                      QString::number(record.instance.seriesNumber),
                      QString::number(record.instance.instanceNumber)};
    if (record.notStored) parts << QStringLiteral("notStored");
    if (record.referencedImageId.isEmpty()) parts << QStringLiteral("noImage");
    return parts.join(kFieldSeparator);
}

QString formatMeasurementValue(double value, const QString& unit)
{
    // Always two decimals. For example, 3.14159 with "mm" gives "3.14 mm", and with an empty unit
    // it gives "3.14".
    const QString number = QString::number(value, 'f', 2);
    return unit.isEmpty() ? number : QStringLiteral("%1 %2").arg(number, unit);
}

// Builds one row per value that is present, in a fixed order. An Angle record returns after its
// angle row and ignores every other field. Bidirectional labels its length "LDi". Width and radius
// fall back to the record's main unit when their own unit is empty, area uses only areaUnit, and
// the statistics use the modality unit.
QList<MeasurementValueRow> buildMeasurementValueRows(const MeasurementRecord& record)
{
    QList<MeasurementValueRow> rows;
    const auto add = [&rows](const char* key, const std::optional<double>& value, const QString& unit) {
        if (value) rows.append({QString::fromLatin1(key), formatMeasurementValue(*value, unit)});
    };
    if (record.toolName == QLatin1String("Angle")) {
        add("Angle", record.angle, QStringLiteral("°"));
        return rows;
    }
    const bool bidirectional = record.toolName == QLatin1String("Bidirectional");
    add(bidirectional ? "LDi" : "Length", record.length, record.unit);
    add("SDi", record.width, record.widthUnit.isEmpty() ? record.unit : record.widthUnit);
    add("Diameter", record.diameter, record.unit);
    add("Radius", record.radius, record.radiusUnit.isEmpty() ? record.unit : record.radiusUnit);
    add("Area", record.area, record.areaUnit);
    add("Mean", record.mean, record.modalityUnit);
    add("Max", record.max, record.modalityUnit);
    add("Min", record.min, record.modalityUnit);
    add("Std Dev", record.stdDev, record.modalityUnit);
    return rows;
}

QPair<QString, QString> splitMeasurementValueText(const QString& valueText)
{
    const QString text = valueText.trimmed();
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    // Splits at the last space after trimming. "12.34 mm" gives ("12.34", "mm"), "1 234 HU" gives
    // ("1 234", "HU"), and "12.34 " trims to "12.34", which has no space and so gets an empty
    // unit.
    if (space < 0) return {text, QString()};
    return {text.left(space), text.mid(space + 1)};
}

QWidget* createMeasurementValuesGrid(QWidget* parent, const QList<MeasurementValueRow>& rows)
{
    auto* grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("measurementValuesGrid"));
    grid->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(2);
    // An empty row list shows a single "no value" label in row 0 instead of pills.
    if (rows.isEmpty()) {
        auto* none = new QLabel(grid);
        none->setTextFormat(Qt::PlainText);
        none->setText(uiText(QStringLiteral("right.measurement.noValue")));
        none->setStyleSheet(
            QStringLiteral("color: #6F7A86; font-size: 12px; font-weight: 400; background: transparent;"));
        none->setFixedHeight(22);
        layout->addWidget(none, 0, 0);
        return grid;
    }
    // One column, one pill per row, in the order buildMeasurementValueRows returns them.
    for (int i = 0; i < rows.size(); ++i) layout->addWidget(createValuePill(grid, rows.at(i)), i, 0);
    return grid;
}

// Leaves the card unchanged when the card has no vertical layout or the grid is not in that
// layout. Otherwise the new grid goes in at the old grid's index, so it keeps its place between
// the info line and the separator.
void rebuildMeasurementValuesGrid(QWidget* card, QWidget* grid, const MeasurementRecord& record)
{
    if (!card || !grid) return;
    auto* layout = qobject_cast<QVBoxLayout*>(card->layout());
    if (!layout) return;
    const int index = layout->indexOf(grid);
    if (index < 0) return;
    QWidget* replacement = createMeasurementValuesGrid(card, buildMeasurementValueRows(record));
    layout->removeWidget(grid);
    // Until it is deleted the old grid is still a child of the card: unname it so that a second
    // update in the same turn finds the new one.
    grid->setObjectName(QString());
    // Hidden so it is not painted in the time before deleteLater destroys it.
    grid->hide();
    grid->deleteLater();
    layout->insertWidget(index, replacement);
    // A widget added to a card that may already be visible is shown explicitly here.
    replacement->show();
}

void setMeasurementNoteEditing(QTextEdit* editor, QWidget* editButton, QWidget* deleteButton, QWidget* actions,
                               bool editing)
{
    if (!editor) return;
    // hasText is read before anything changes. It decides both whether the editor shows and
    // whether the edit button's tooltip says edit or add.
    const bool hasText = !editor->toPlainText().trimmed().isEmpty();
    const bool visible = hasText || editing;
    editor->setVisible(visible);
    // When not editing and the note is blank, the editor is hidden and given zero height, so a
    // card with no note has no empty box.
    editor->setFixedHeight(visible ? 58 : 0);
    editor->setReadOnly(!editing);
    editor->setCursorWidth(editing ? 1 : 0);
    const Qt::CursorShape shape = editing ? Qt::IBeamCursor : Qt::ArrowCursor;
    editor->setCursor(shape);
    editor->viewport()->setCursor(shape);
    // Read-only, with no text interaction and a zero-width cursor outside editing, so the editor
    // looks like a plain label.
    editor->setTextInteractionFlags(editing ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    editor->setProperty("editing", editing);
    editor->setProperty("measurementNoteEditing", editing);
    // Unpolish and polish make the style sheet's [editing="true"] rule read the new property
    // value.
    editor->style()->unpolish(editor);
    editor->style()->polish(editor);
    editor->viewport()->update();

    QTextCursor cursor = editor->textCursor();
    cursor.clearSelection();
    // Clears any selection. When editing, the cursor goes to the end of the text and the editor
    // takes focus, so typing appends.
    if (editing) cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
    if (editing) {
        editor->setFocus(Qt::OtherFocusReason);
    } else {
        editor->clearFocus();
    }

    if (editButton) {
        editButton->setToolTip(uiText(hasText ? QStringLiteral("right.measurement.editNote")
                                              : QStringLiteral("right.measurement.addNote")));
        // The edit and delete buttons show only outside editing, and the cancel and confirm
        // actions only inside it.
        editButton->setVisible(!editing);
    }
    if (deleteButton) deleteButton->setVisible(!editing);
    if (actions) actions->setVisible(editing);
}

// Selected cards keep the accent border even under hover. Unselected cards get a lighter border on
// hover. Both share the same hover background. The rules are scoped to QWidget#measurementCard, so
// child widgets are not restyled.
void applyMeasurementCardSelectedState(QWidget* card, bool selected)
{
    if (!card) return;
    card->setProperty("measurementRecordSelected", selected);
    const char* background = selected ? "#252B31" : "#1F2326";
    const char* border = selected ? "#20D7E5" : "#2A3036";
    const char* hoverBorder = selected ? "#20D7E5" : "#3B4650";
    card->setStyleSheet(QStringLiteral("QWidget#measurementCard {  background-color: %1;  border: 1px solid %2;  "
                                       "border-radius: 6px;}"
                                       "QWidget#measurementCard:hover {  background-color: #252B31;  "
                                       "border: 1px solid %3;}")
                            .arg(QLatin1String(background), QLatin1String(border), QLatin1String(hoverBorder)));
    // Polished again so the changed sheet and property take effect at once.
    card->style()->unpolish(card);
    card->style()->polish(card);
    card->update();
}

QToolButton* createMeasurementIconButton(QWidget* parent, const QString& objectName, const QString& iconFile,
                                         const QColor& color, const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(22, 22);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(14, 14));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The tooltip may be empty. The edit button gets its tooltip later from
    // setMeasurementNoteEditing.
    button->setToolTip(toolTip);
    button->setStyleSheet(QStringLiteral(
        "QToolButton {  background: transparent;  border: 1px solid transparent;  border-radius: 4px;  padding: 0;}"
        "QToolButton:hover {  background: rgba(32, 215, 229, 0.08);  border-color: rgba(32, 215, 229, 0.22);}"
        "QToolButton:pressed {  background: rgba(32, 215, 229, 0.14);}"
        "QToolButton:disabled {  color: #4F5963;}"));
    const QPixmap icon = tintedIconPixmap(iconFile, QSize(14, 14), color);
    // When the tinted pixmap comes back null, the button is left without an icon.
    if (!icon.isNull()) button->setIcon(QIcon(icon));
    return button;
}

QLabel* createMeasurementMetaKeyLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: #8D98A8; font-size: 11px; font-weight: 700; background: transparent;"));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setFixedHeight(18);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

int measurementTextButtonWidth(const QString& text)
{
    // A throwaway button measures the text with a push button's font. Like any widget, it needs a
    // QApplication to exist.
    const QPushButton probe;
    // The text advance, raised to at least 26, plus 12. For example, text 20 px wide gives 38 and
    // text 40 px wide gives 52.
    return std::max(probe.fontMetrics().horizontalAdvance(text), 26) + 12;
}

// editing and unsavedText let a card be rebuilt in the middle of an edit. The editor then starts
// with the unsaved text and in editing mode, instead of showing record.note.
MeasurementCardWidget* createMeasurementCard(QWidget* parent, const MeasurementRecord& record,
                                             const MeasurementNoteChangedCallback& noteChanged,
                                             const MeasurementSelectedCallback& selected,
                                             const MeasurementDeleteRequestedCallback& deleteRequested,
                                             bool editing, const QString& unsavedText)
{
    const QString recordId = record.recordId;
    auto* card = new MeasurementCardWidget(recordId, selected, parent);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setCursor(Qt::PointingHandCursor);
    card->setObjectName(QStringLiteral("measurementCard"));
    card->setProperty("measurementRecordId", recordId);
    card->setProperty("measurementCardStaticSignature", buildMeasurementCardStaticSignature(record));
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(10, 8, 10, 8);
    cardLayout->setSpacing(5);

    // Header: tool icon and name.
    auto* header = new QWidget(card);
    header->setFixedHeight(26);
    header->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* headerBox = new QHBoxLayout(header);
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->setSpacing(7);
    auto* icon = new QLabel(header);
    icon->setFixedSize(18, 18);
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    // A 17 px icon inside an 18 px label, tinted with the accent colour.
    const QPixmap toolIcon = tintedIconPixmap(toolIconFile(record.toolName), QSize(17, 17), QColor(kAccent));
    if (!toolIcon.isNull()) icon->setPixmap(toolIcon);
    headerBox->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* title = new QLabel(header);
    title->setTextFormat(Qt::PlainText);
    title->setText(toolTitle(record.toolName));
    title->setStyleSheet(QStringLiteral("color: #D7DCE2; font-size: 13px; font-weight: 700; background: transparent;"));
    title->setMinimumWidth(0);
    // An ignored horizontal size policy lets a long title shrink rather than widen the card.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerBox->addWidget(title, 1, Qt::AlignLeft | Qt::AlignVCenter);
    if (record.notStored) headerBox->addWidget(createNotStoredBadge(header), 0, Qt::AlignRight | Qt::AlignVCenter);
    cardLayout->addWidget(header);

    // Info line: series and instance numbers and the series description. A measurement on no
    // image (a reformatted MPR plane) has no instance number to show.
    const QString description =
        record.instance.seriesDescription.isEmpty() ? QStringLiteral("--") : record.instance.seriesDescription;
    const bool onImage = !record.referencedImageId.isEmpty();
    auto* info = new QWidget(card);
    info->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    info->setStyleSheet(QStringLiteral("background: transparent;"));
    // For example, series 3, instance 12 and "AX T1" give "S: 3 · I: 12 · AX T1". Without an image
    // the result is "S: 3 · AX T1".
    info->setToolTip(ui::plainTextToolTip(
        onImage ? QStringLiteral("S: %1 · I: %2 · %3")
                      .arg(record.instance.seriesNumber)
                      .arg(record.instance.instanceNumber)
                      .arg(description)
                : QStringLiteral("S: %1 · %2").arg(record.instance.seriesNumber).arg(description)));
    auto* infoBox = new QHBoxLayout(info);
    infoBox->setContentsMargins(0, 0, 0, 0);
    infoBox->setSpacing(4);
    const Qt::Alignment leftCentre = Qt::AlignLeft | Qt::AlignVCenter;
    infoBox->addWidget(createMeasurementMetaKeyLabel(info, QStringLiteral("S:")), 0, leftCentre);
    QLabel* seriesNumber = createMetaLabel(info, QString::number(record.instance.seriesNumber));
    seriesNumber->setAlignment(leftCentre);
    infoBox->addWidget(seriesNumber, 0, leftCentre);
    infoBox->addWidget(createMetaLabel(info, QStringLiteral("·")), 0, leftCentre);
    if (onImage) {
        infoBox->addWidget(createMeasurementMetaKeyLabel(info, QStringLiteral("I:")), 0, leftCentre);
        QLabel* instanceNumber = createMetaLabel(info, QString::number(record.instance.instanceNumber));
        instanceNumber->setAlignment(leftCentre);
        infoBox->addWidget(instanceNumber, 0, leftCentre);
        infoBox->addWidget(createMetaLabel(info, QStringLiteral("·")), 0, leftCentre);
    }
    // With stretch 1 and an ignored size policy, the description takes the width that is left and
    // elides it with a trailing ellipsis.
    auto* descriptionLabel = new ElidedLabel(description, info);
    descriptionLabel->setToolTip(ui::plainTextToolTip(description));
    descriptionLabel->setStyleSheet(kMetaStyle);
    descriptionLabel->setFixedHeight(18);
    descriptionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    descriptionLabel->setMinimumWidth(0);
    descriptionLabel->setAlignment(leftCentre);
    infoBox->addWidget(descriptionLabel, 1);
    cardLayout->addWidget(info);

    cardLayout->addWidget(createMeasurementValuesGrid(card, buildMeasurementValueRows(record)));

    auto* separator = new QFrame(card);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background-color: #2A3036; border: none;"));
    cardLayout->addWidget(separator);

    // Note section: the action row over the note editor.
    auto* noteSection = new QWidget(card);
    noteSection->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* noteBox = new QVBoxLayout(noteSection);
    noteBox->setContentsMargins(0, 0, 0, 0);
    noteBox->setSpacing(4);

    auto* actionRow = new QWidget(noteSection);
    actionRow->setFixedHeight(22);
    actionRow->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* actionBox = new QHBoxLayout(actionRow);
    actionBox->setContentsMargins(0, 0, 0, 0);
    actionBox->setSpacing(6);
    actionBox->addStretch();
    const Qt::Alignment rightCentre = Qt::AlignRight | Qt::AlignVCenter;
    QToolButton* editButton = createMeasurementIconButton(actionRow, QStringLiteral("measurementNoteEditButton"),
                                                          QStringLiteral("icon_edit.svg"), QColor(kAccent), QString());
    QToolButton* deleteButton = createMeasurementIconButton(
        actionRow, QStringLiteral("measurementDeleteButton"), QStringLiteral("icon_trash2.svg"),
        QColor(QStringLiteral("#F56C6C")), uiText(QStringLiteral("right.measurement.deleteRecord")));
    auto* actions = new QWidget(actionRow);
    actions->setObjectName(QStringLiteral("measurementNoteEditActions"));
    actions->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* actionsBox = new QHBoxLayout(actions);
    actionsBox->setContentsMargins(0, 0, 0, 0);
    actionsBox->setSpacing(10);
    QPushButton* cancelButton =
        createNoteTextButton(actions, uiText(QStringLiteral("right.measurement.cancel")), "#8D98A8", "#D7DCE2");
    QPushButton* confirmButton =
        createNoteTextButton(actions, uiText(QStringLiteral("right.measurement.confirm")), "#20D7E5", "#58F0FF");
    actionsBox->addWidget(cancelButton);
    actionsBox->addWidget(confirmButton);
    // Hidden here. setMeasurementNoteEditing at the end sets the real visibility of the buttons
    // and actions.
    actions->hide();
    actionBox->addWidget(editButton, 0, rightCentre);
    actionBox->addWidget(deleteButton, 0, rightCentre);
    actionBox->addWidget(actions, 0, rightCentre);
    noteBox->addWidget(actionRow);

    auto* editor = new QTextEdit(noteSection);
    editor->setObjectName(QStringLiteral("measurementNoteEdit"));
    editor->setFixedHeight(58);
    editor->setReadOnly(true);
    editor->setAcceptRichText(false);
    editor->setCursorWidth(0);
    editor->setCursor(Qt::ArrowCursor);
    editor->setTextInteractionFlags(Qt::NoTextInteraction);
    editor->setProperty("editing", false);
    editor->setProperty("measurementRecordId", recordId);
    editor->setProperty("measurementNoteEdit", true);
    editor->setProperty("measurementNoteEditing", false);
    editor->setPlaceholderText(uiText(QStringLiteral("right.measurement.notePlaceholder")));
    editor->setPlainText(editing ? unsavedText : record.note);
    editor->setStyleSheet(QStringLiteral(
        "QTextEdit {  background: #181C20;  border: 1px solid #303842;  border-radius: 5px;  color: #8D98A8;  "
        "font-size: 12px;  padding: 8px;}"
        "QTextEdit[editing=\"true\"] {  color: #D7DCE2;  border-color: #48515C;}"));
    noteBox->addWidget(editor);

    // The last confirmed note, shared by the cancel and confirm lambdas. After a confirm, cancel
    // restores the new text rather than record.note.
    auto savedNote = std::make_shared<QString>(record.note);
    // Each lambda captures the widget pointers by value. The connections use noteSection as their
    // context, so they end with the card.
    QObject::connect(editButton, &QToolButton::clicked, noteSection,
                     [=] {
                         // The card's own click handler ignores releases on buttons, so the edit
                         // button selects the record itself before opening the editor.
                         if (selected) selected(recordId);
                         setMeasurementNoteEditing(editor, editButton, deleteButton, actions, true);
                     });
    QObject::connect(deleteButton, &QToolButton::clicked, noteSection, [=] {
        if (deleteRequested) deleteRequested(recordId);
    });
    QObject::connect(cancelButton, &QPushButton::clicked, noteSection, [=] {
        // Discards the typed text and returns to the last confirmed note.
        editor->setPlainText(*savedNote);
        setMeasurementNoteEditing(editor, editButton, deleteButton, actions, false);
    });
    QObject::connect(confirmButton, &QPushButton::clicked, noteSection, [=] {
        *savedNote = editor->toPlainText().trimmed();
        editor->setPlainText(*savedNote);
        setMeasurementNoteEditing(editor, editButton, deleteButton, actions, false);
        if (noteChanged) noteChanged(recordId, *savedNote);
    });
    // Applies the starting mode, which also sets the edit button's tooltip and which buttons are
    // visible.
    setMeasurementNoteEditing(editor, editButton, deleteButton, actions, editing);

    cardLayout->addWidget(noteSection);
    // The frame style is applied last, from the record's selected flag.
    applyMeasurementCardSelectedState(card, record.selected);
    return card;
}
