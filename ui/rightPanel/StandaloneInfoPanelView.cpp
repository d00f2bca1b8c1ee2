/*
 * Builds the right-side info panel: a series information section with seven caption/value rows and
 * a DICOM tag button, a local note editor with edit/cancel/confirm buttons, and a version footer.
 * The constructor builds the sections from top to bottom. refreshTexts then replaces the literal
 * captions with interface texts, and updateInformationEmpty shows "-" everywhere and disables the
 * button and the note. The owner fills the values with updateInformation, sets the note with
 * updateSeriesNote, and registers callbacks that the tag button and the note's confirm button
 * invoke. seriesNote holds the last committed note text and noteEditable gates editing; cancel
 * restores seriesNote and confirm replaces it.
 */
#include "ui/rightPanel/StandaloneInfoPanelView.h"

#include "common/utils/ResourcePath.h"
#include "data/dicom/MetaData.h"
#include "services/language/LanguageService.h"
#include "services/metadata/MetaDataService.h"
#include "services/models/DisplaySet.h"
#include "ui/common/PlainTextToolTip.h"
#include "ui/common/UiText.h"
#include "ui/rightPanel/StandaloneInfoPanelWidgets.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Shown in place of any value that is empty or only whitespace.
const QString kEmptyValue = QStringLiteral("-");

using ui::uiText;

// Three decimals at most, without trailing zeros or a trailing point.
QString formatInfoNumber(double value)
{
    // Compiled once. Because 'f' with precision 3 always yields a decimal point, removing trailing
    // zeros never touches integer digits. For example, 0.5 → "0.500" → "0.5"; 10 → "10.000" →
    // "10." → "10"; 0.12345 → "0.123".
    static const QRegularExpression trailingZeros(QStringLiteral("0+$"));
    static const QRegularExpression trailingPoint(QStringLiteral("\\.$"));
    QString text = QString::number(value, 'f', 3);
    text.remove(trailingZeros);
    text.remove(trailingPoint);
    return text;
}

void applyNotePlaceholder(QTextEdit* editor, const QString& text)
{
    if (!editor) return;
    // For a WrappedPlaceholderTextEdit, the text goes to setWrappedPlaceholderText and Qt's own
    // placeholder is emptied, so only one of them holds it. The viewport repaint makes the change
    // visible at once.
    if (auto* wrapped = dynamic_cast<WrappedPlaceholderTextEdit*>(editor)) {
        wrapped->setWrappedPlaceholderText(text);
        wrapped->setPlaceholderText(QString());
        wrapped->viewport()->update();
        return;
    }
    editor->setPlaceholderText(text);
}

// An empty string yields true, so callers check the length first.
bool allDigits(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// The 34 px width is only an initial value; updateTextButton later sets a fixed width from the
// translated text. The two colours fill %1 (normal) and %2 (hover).
QPushButton* createNoteTextButton(QWidget* parent, const char* color, const char* hoverColor)
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(34, 22);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton {  background: transparent;  border: none;  color: %1;  "
                                         "font-size: 12px;  font-weight: 600;  padding: 0;}"
                                         "QPushButton:disabled { color: #4E5864; }"
                                         "QPushButton:hover { color: %2; }")
                              .arg(QLatin1String(color), QLatin1String(hoverColor)));
    return button;
}

} // namespace

// The sections must exist before refreshTexts and updateInformationEmpty run, because both work
// through the label and button pointers the sections set.
StandaloneInfoPanelView::StandaloneInfoPanelView(QWidget* parent) : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(14);
    addSeriesInfoSection(layout);
    addLocalNoteSection(layout);
    addAboutSection(layout);
    refreshTexts();
    updateInformationEmpty();
}

StandaloneInfoPanelView::~StandaloneInfoPanelView() = default;

// titleOut receives the title label so refreshTexts can retext it later. An optional trailing
// widget is right-aligned after a stretch.
QWidget* StandaloneInfoPanelView::createSectionHeader(const QString& title, QLabel** titleOut, QWidget* trailing)
{
    auto* header = new QWidget(this);
    header->setStyleSheet(QStringLiteral("background: transparent;"));
    header->setFixedHeight(24);
    auto* box = new QHBoxLayout(header);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setStyleSheet(
        QStringLiteral("color: #D7DCE2; font-size: 13px; font-weight: 600; background: transparent;"));
    titleLabel->setFixedHeight(24);
    titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->addWidget(titleLabel);
    box->addStretch();
    if (trailing) box->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    if (titleOut) *titleOut = titleLabel;
    return header;
}

InfoValueLabel* StandaloneInfoPanelView::addInfoRow(QVBoxLayout* layout, QLabel** captionOut,
                                                    const QString& caption, const QString& value)
{
    // With a null layout, no row is built, captionOut is left unchanged and null is returned.
    if (!layout) return nullptr;
    auto* row = new QWidget(this);
    row->setStyleSheet(QStringLiteral("background: transparent;"));
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);

    auto* captionLabel = new QLabel(caption, row);
    captionLabel->setStyleSheet(
        QStringLiteral("color: #8D98A8; font-size: 12px; font-weight: 400; background: transparent;"));
    // At least 58 px; wider captions (other languages) take their own width rather than being cut.
    captionLabel->setMinimumWidth(58);
    captionLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    box->addWidget(captionLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);

    // The value label takes the remaining width; a minimum width of 0 lets it shrink below its
    // text width instead of widening the panel.
    auto* valueLabel = new InfoValueLabel(row);
    valueLabel->setWordWrap(false);
    valueLabel->setMinimumWidth(0);
    valueLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    valueLabel->setStyleSheet(
        QStringLiteral("color: #D7DCE2; font-size: 12px; font-weight: 400; background: transparent;"));
    box->addWidget(valueLabel, 1);

    layout->addWidget(row);
    if (captionOut) *captionOut = captionLabel;
    // An empty initial value is shown as "-".
    updateInfoValue(valueLabel, value);
    return valueLabel;
}

void StandaloneInfoPanelView::addSeriesInfoSection(QVBoxLayout* layout)
{
    if (!layout) return;
    // Literal titles and captions are placeholders; the constructor's refreshTexts call replaces
    // them through the stored label pointers.
    layout->addWidget(createSectionHeader(QStringLiteral("序列信息"), &seriesInfoTitleLabel, nullptr));
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(12);
    seriesNameValueLabel = addInfoRow(rows, &seriesNameCaptionLabel, QStringLiteral("序列名称"), QString());
    modalityValueLabel = addInfoRow(rows, &modalityCaptionLabel, QStringLiteral("模态"), QString());
    imageCountValueLabel = addInfoRow(rows, &imageCountCaptionLabel, QStringLiteral("图像数量"), QString());
    pixelSpacingValueLabel = addInfoRow(rows, &pixelSpacingCaptionLabel, QStringLiteral("像素间距"), QString());
    sliceThicknessValueLabel = addInfoRow(rows, &sliceThicknessCaptionLabel, QStringLiteral("层厚"), QString());
    resolutionValueLabel = addInfoRow(rows, &resolutionCaptionLabel, QStringLiteral("分辨率"), QString());
    scanTimeValueLabel = addInfoRow(rows, &scanTimeCaptionLabel, QStringLiteral("扫描时间"), QString());
    layout->addLayout(rows);
    addDicomTagButton(layout);
}

void StandaloneInfoPanelView::addDicomTagButton(QVBoxLayout* layout)
{
    if (!layout) return;
    dicomTagButton = new QPushButton(this);
    dicomTagButton->setFixedHeight(36);
    dicomTagButton->setCursor(Qt::PointingHandCursor);
    dicomTagButton->setFocusPolicy(Qt::NoFocus);
    dicomTagButton->setStyleSheet(QStringLiteral(
        "QPushButton {  background: #1F2326;  border: 1px solid #2A3036;  border-radius: 5px;  color: #D7DCE2;  "
        "font-size: 12px;  font-weight: 400;  padding: 0 10px;  text-align: left;}"
        "QPushButton:hover { background: #242A30; border-color: #36404A; }"
        "QPushButton:pressed { background: #1A1E21; }"));
    // The caption and chevron are laid out as child labels inside the button, so the label can
    // take its own disabled colour.
    auto* box = new QHBoxLayout(dicomTagButton);
    box->setContentsMargins(10, 0, 8, 0);
    box->setSpacing(8);
    dicomTagButtonLabel = new QLabel(QStringLiteral("查看 DICOM 标签"), dicomTagButton);
    dicomTagButtonLabel->setStyleSheet(
        QStringLiteral("QLabel { color: #D7DCE2; font-size: 12px; font-weight: 400; background: transparent; }"
                       "QLabel:disabled { color: #4E5864; }"));
    dicomTagButtonLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->addWidget(dicomTagButtonLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    box->addStretch();
    auto* chevron = new QLabel(dicomTagButton);
    chevron->setFixedSize(18, 18);
    chevron->setStyleSheet(QStringLiteral("background: transparent;"));
    const QString iconPath = common::utils::resolveIconPath(QStringLiteral("icon_chevron_right.svg"));
    // If the icon path cannot be resolved or the icon fails to load, the chevron stays blank.
    if (!iconPath.isEmpty()) {
        const QIcon icon(iconPath);
        if (!icon.isNull()) chevron->setPixmap(icon.pixmap(18, 18));
    }
    box->addWidget(chevron, 0, Qt::AlignRight | Qt::AlignVCenter);
    // A click does nothing until a callback has been registered.
    connect(dicomTagButton, &QPushButton::clicked, this, [this] {
        if (viewDicomTagsCallback) viewDicomTagsCallback();
    });
    layout->addWidget(dicomTagButton);
}

void StandaloneInfoPanelView::addLocalNoteSection(QVBoxLayout* layout)
{
    if (!layout) return;
    // The edit button sits directly in the header row. Cancel and confirm live in the actions
    // container, which updateNoteEditing shows or hides through cancelNoteButton's parent.
    editNoteButton = createNoteTextButton(this, "#20D7E5", "#58F0FF");
    auto* actions = new QWidget(this);
    actions->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* actionsBox = new QHBoxLayout(actions);
    actionsBox->setContentsMargins(0, 0, 0, 0);
    actionsBox->setSpacing(10);
    cancelNoteButton = createNoteTextButton(actions, "#8D98A8", "#D7DCE2");
    confirmNoteButton = createNoteTextButton(actions, "#20D7E5", "#58F0FF");
    actionsBox->addWidget(cancelNoteButton);
    actionsBox->addWidget(confirmNoteButton);
    // Hidden at first because the note starts out of editing mode.
    actions->hide();

    auto* container = new QWidget(this);
    container->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* containerBox = new QVBoxLayout(container);
    containerBox->setContentsMargins(0, 0, 0, 0);
    containerBox->setSpacing(0);

    auto* divider = new QWidget(container);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background-color: #242A30;"));
    containerBox->addWidget(divider);
    containerBox->addSpacing(14);

    auto* headerRow = new QWidget(container);
    headerRow->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* headerBox = new QHBoxLayout(headerRow);
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->setSpacing(0);
    headerBox->addWidget(createSectionHeader(QStringLiteral("本地笔记"), &localNoteTitleLabel, nullptr), 1);
    headerBox->addWidget(editNoteButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    headerBox->addWidget(actions, 0, Qt::AlignRight | Qt::AlignVCenter);
    containerBox->addWidget(headerRow);
    containerBox->addSpacing(8);

    // The editor starts read-only, with no caret and no text interaction. The "editing" property
    // drives the stylesheet's QTextEdit[editing="true"] text colour.
    noteEdit = new WrappedPlaceholderTextEdit(container);
    noteEdit->document()->setDocumentMargin(0);
    noteEdit->setReadOnly(true);
    noteEdit->setAcceptRichText(false);
    noteEdit->setCursorWidth(0);
    noteEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    noteEdit->setProperty("editing", false);
    applyNotePlaceholder(noteEdit, QStringLiteral("备注：可在此记录观察要点或个人备注，所有内容仅保存在本地。"));
    noteEdit->setStyleSheet(QStringLiteral(
        "QTextEdit {  background: #1F2326;  border: 1px solid #2A3036;  border-radius: 5px;  color: #8D98A8;  "
        "font-size: 12px;  padding: 9px;}"
        "QTextEdit[editing=\"true\"] { color: #D7DCE2; }"));
    containerBox->addWidget(noteEdit, 1);

    connect(editNoteButton, &QPushButton::clicked, this, [this] {
        // Editing only starts while the current note is editable.
        if (noteEditable) updateNoteEditing(true);
    });
    connect(cancelNoteButton, &QPushButton::clicked, this, [this] {
        // Cancel throws away the edits by restoring the last committed seriesNote.
        if (noteEdit) noteEdit->setPlainText(seriesNote);
        updateNoteEditing(false);
    });
    connect(confirmNoteButton, &QPushButton::clicked, this, [this] {
        // If editing was turned off while the editor was open, confirm just leaves editing mode
        // without reporting text.
        if (!noteEditable || !noteEdit) {
            updateNoteEditing(false);
            return;
        }
        const QString text = noteEdit->toPlainText();
        // The callback receives the raw text, but only trimmed-empty text is stored as empty. For
        // example, "  \n" is reported as is, seriesNote becomes "", and the placeholder shows
        // again.
        if (seriesNoteChangedCallback) seriesNoteChangedCallback(text);
        seriesNote = text.trimmed().isEmpty() ? QString() : text;
        noteEdit->setPlainText(seriesNote);
        updateNoteEditing(false);
    });

    layout->addWidget(container, 1);
}

void StandaloneInfoPanelView::addAboutSection(QVBoxLayout* layout)
{
    if (!layout) return;
    layout->addSpacing(2);
    auto* about = new StandaloneAboutPanelWidget(this);
    about->setStyleSheet(QStringLiteral("background: transparent;"));
    about->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* box = new QHBoxLayout(about);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addStretch();
    auto* version = new QLabel(QStringLiteral("v%1").arg(QStringLiteral("1.0.0")), about);
    version->setFixedHeight(18);
    version->setStyleSheet(
        QStringLiteral("color: #6F7B89; font-size: 11px; font-weight: 400; background: transparent;"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(version);
    layout->addWidget(about);
}

void StandaloneInfoPanelView::refreshTexts()
{
    // Pairs each stored label with its text key; labels that were never created are skipped.
    const struct {
        QLabel* label;
        const char* key;
    } captions[] = {
        {seriesInfoTitleLabel, "right.info.seriesInfo"},
        {localNoteTitleLabel, "right.info.localNote"},
        {seriesNameCaptionLabel, "right.info.seriesName"},
        {modalityCaptionLabel, "right.info.modality"},
        {imageCountCaptionLabel, "right.info.imageCount"},
        {pixelSpacingCaptionLabel, "right.info.pixelSpacing"},
        {sliceThicknessCaptionLabel, "right.info.sliceThickness"},
        {resolutionCaptionLabel, "right.info.resolution"},
        {scanTimeCaptionLabel, "right.info.scanTime"},
        {dicomTagButtonLabel, "right.info.viewDicomTags"},
    };
    for (const auto& caption : captions) {
        if (caption.label) caption.label->setText(uiText(caption.key));
    }
    // The text buttons are resized as well as retexted, because translations differ in width.
    if (editNoteButton) updateTextButton(editNoteButton, uiText("right.info.edit"));
    if (cancelNoteButton) updateTextButton(cancelNoteButton, uiText("right.info.cancel"));
    if (confirmNoteButton) updateTextButton(confirmNoteButton, uiText("right.info.confirm"));
    applyNotePlaceholder(noteEdit, uiText("right.info.notePlaceholder"));
}

void StandaloneInfoPanelView::updateTextButton(QPushButton* button, const QString& text)
{
    if (!button) return;
    button->setText(text);
    // Polishing first applies the stylesheet font, so the width is measured in the font actually
    // drawn. For example, an advance of 40 px gives 50 px; 20 px gives the 34 px minimum.
    button->ensurePolished();
    const int advance = button->fontMetrics().horizontalAdvance(text);
    button->setFixedWidth(std::max(34, advance + 10));
}

void StandaloneInfoPanelView::updateInfoValue(QLabel* label, const QString& text)
{
    if (!label) return;
    const QString trimmed = text.trimmed();
    // The value is trimmed before display; an empty result becomes "-".
    const QString value = trimmed.isEmpty() ? kEmptyValue : trimmed;
    if (auto* infoLabel = dynamic_cast<InfoValueLabel*>(label)) {
        // InfoValueLabel takes the full text through setFullText. Any other label gets plain text
        // plus a plain-text tooltip, so file values never render as markup.
        infoLabel->setFullText(value);
        return;
    }
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setToolTip(ui::plainTextToolTip(value));
}

QString StandaloneInfoPanelView::formatDicomDateTime(const QString& date, const QString& time)
{
    // A date is shown with hyphens only when it is eight digits (YYYYMMDD), a time with colons only
    // when, without its fraction, it is six digits (HHMMSS); anything else is shown as it stands.
    QString d = date.trimmed();
    if (d.size() == 8 && allDigits(d)) {
        d = QStringLiteral("%1-%2-%3").arg(d.mid(0, 4), d.mid(4, 2), d.mid(6, 2));
    }
    QString t = time.trimmed();
    // A fractional part is cut before the length test. For example, "093015.123" → "093015" →
    // "09:30:15".
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    if (point >= 0) t.truncate(point);
    if (t.size() == 6 && allDigits(t)) {
        t = QStringLiteral("%1:%2:%3").arg(t.mid(0, 2), t.mid(2, 2), t.mid(4, 2));
    }
    // If both parts are empty, the result is empty and updateInfoValue shows "-".
    if (d.isEmpty()) return t;
    if (t.isEmpty()) return d;
    return d + QLatin1Char(' ') + t;
}

void StandaloneInfoPanelView::updateInformation(const services::models::DisplaySet& displaySet,
                                                const QString& imageId)
{
    // Name, modality and image count come from the DisplaySet. The other four values need an image
    // id and its metadata modules, and stay empty (shown as "-") when either is missing.
    updateInfoValue(seriesNameValueLabel, displaySet.seriesDescription);
    updateInfoValue(modalityValueLabel, displaySet.modality);
    updateInfoValue(imageCountValueLabel, QString::number(displaySet.imageIds.size()));

    QString pixelSpacing;
    QString sliceThickness;
    QString resolution;
    QString scanTime;
    if (!imageId.isEmpty()) {
        const data::dicom::MetaData& metaData = services::MetaDataService::instance().metaData();
        if (const auto plane = data::dicom::getImagePlaneModuleMetadata(metaData, imageId)) {
            // At least two spacing entries are needed. For example, {0.5, 0.5} → "0.5 x 0.5 mm".
            if (plane->pixelSpacing && plane->pixelSpacing->size() >= 2) {
                pixelSpacing = QStringLiteral("%1 x %2 mm")
                                   .arg(formatInfoNumber(plane->pixelSpacing->at(0)),
                                        formatInfoNumber(plane->pixelSpacing->at(1)));
            }
            if (plane->sliceThickness) {
                sliceThickness = QStringLiteral("%1 mm").arg(formatInfoNumber(*plane->sliceThickness));
            }
            // Both dimensions must be present; they are truncated to integers and shown columns
            // first. For example, 512 and 256 → "512 x 256".
            if (plane->columns && plane->rows) {
                resolution = QStringLiteral("%1 x %2")
                                 .arg(qint64(std::trunc(*plane->columns)))
                                 .arg(qint64(std::trunc(*plane->rows)));
            }
        }
        if (const auto series = data::dicom::getGeneralSeriesModuleMetadata(metaData, imageId)) {
            // A missing date or time becomes an empty string, so formatDicomDateTime shows only
            // the part that exists.
            scanTime = formatDicomDateTime(series->seriesDate.value_or(QString()),
                                           series->seriesTime.value_or(QString()));
        }
    }
    updateInfoValue(pixelSpacingValueLabel, pixelSpacing);
    updateInfoValue(sliceThicknessValueLabel, sliceThickness);
    updateInfoValue(resolutionValueLabel, resolution);
    updateInfoValue(scanTimeValueLabel, scanTime);
    // The tag button is enabled only when the series has at least one image.
    if (dicomTagButton) dicomTagButton->setEnabled(!displaySet.imageIds.isEmpty());
}

void StandaloneInfoPanelView::updateInformationEmpty()
{
    // All seven value labels go back to "-".
    for (InfoValueLabel* label : {seriesNameValueLabel, modalityValueLabel, imageCountValueLabel,
                                  pixelSpacingValueLabel, sliceThicknessValueLabel, resolutionValueLabel,
                                  scanTimeValueLabel}) {
        updateInfoValue(label, QString());
    }
    if (dicomTagButton) dicomTagButton->setEnabled(false);
    // The note is cleared and made non-editable, which also disables the edit button.
    updateSeriesNote(QString(), false);
}

// Setting a note always leaves editing mode, so any unconfirmed edits are discarded. When the note
// is not editable, the edit button is disabled and shows an arrow cursor.
void StandaloneInfoPanelView::updateSeriesNote(const QString& note, bool editable)
{
    seriesNote = note;
    noteEditable = editable;
    if (noteEdit) noteEdit->setPlainText(note);
    updateNoteEditing(false);
    if (editNoteButton) {
        editNoteButton->setEnabled(editable);
        editNoteButton->setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void StandaloneInfoPanelView::updateNoteEditing(bool editing)
{
    if (noteEdit) {
        noteEdit->setReadOnly(!editing);
        noteEdit->setCursorWidth(editing ? 1 : 0);
        noteEdit->setTextInteractionFlags(editing ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
        noteEdit->setProperty("editing", editing);
        // Qt stylesheets do not re-evaluate a property selector when the property changes, so the
        // widget is unpolished and repolished to apply the [editing="true"] colour.
        noteEdit->style()->unpolish(noteEdit);
        noteEdit->style()->polish(noteEdit);
        noteEdit->viewport()->update();
        // Any selection is dropped when entering or leaving editing mode.
        QTextCursor cursor = noteEdit->textCursor();
        cursor.clearSelection();
        noteEdit->setTextCursor(cursor);
        if (editing) {
            noteEdit->setFocus(Qt::MouseFocusReason);
        } else {
            noteEdit->clearFocus();
        }
    }
    if (editNoteButton) editNoteButton->setVisible(!editing);
    // The parent is the actions container created in addLocalNoteSection, so this shows or hides
    // cancel and confirm together.
    if (cancelNoteButton && confirmNoteButton) cancelNoteButton->parentWidget()->setVisible(editing);
}

void StandaloneInfoPanelView::updateViewDicomTagsCallback(ViewDicomTagsCallback callback)
{
    // Replaces any earlier callback; an empty one makes the tag button do nothing.
    viewDicomTagsCallback = std::move(callback);
}

void StandaloneInfoPanelView::updateSeriesNoteChangedCallback(SeriesNoteChangedCallback callback)
{
    // Replaces any earlier callback; with none set, confirm still stores the note locally.
    seriesNoteChangedCallback = std::move(callback);
}
