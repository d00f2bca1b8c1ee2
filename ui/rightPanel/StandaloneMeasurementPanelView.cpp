/*
 * Shows the measurement list as one card per record inside a scroll area and keeps those cards
 * across pushes. Each push stores the data and restyles selection on the existing cards. It then
 * compares a text signature of the whole list with the last one and stops if nothing changed. On a
 * change, cards of ids that are gone are dropped and new ids get cards. A card whose header or
 * info line changed is rebuilt, keeping any open note edit, and a card whose values alone changed
 * is updated in place. The cards are then put in record order and the scroll position is restored.
 */
#include "ui/rightPanel/StandaloneMeasurementPanelView.h"

#include "services/language/LanguageService.h"
#include "ui/common/UiText.h"
#include "ui/rightPanel/AutoHideScrollBar.h"
#include "ui/rightPanel/MeasurementCard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpacerItem>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using standalone::services::models::MeasurementListData;
using standalone::services::models::MeasurementRecord;

namespace {

// Signature fields are joined with the ASCII unit separator and records with the record separator,
// so field boundaries stay apart from the characters of the joined text.
const QChar kFieldSeparator(0x1F);
const QChar kRecordSeparator(0x1E);

using ui::uiText;

// Rewrites the value pills of a card whose header and info line still hold.
void updateCardValuesInPlace(QWidget* card, const MeasurementRecord& record)
{
    auto* grid = card->findChild<QWidget*>(QStringLiteral("measurementValuesGrid"));
    auto* gridLayout = grid ? qobject_cast<QGridLayout*>(grid->layout()) : nullptr;
    if (!gridLayout) return;
    const QList<MeasurementValueRow> rows = buildMeasurementValueRows(record);
    // Any mismatch falls back to rebuilding the whole grid. For example, a record that now yields
    // three value rows against a grid with two items is rebuilt rather than patched.
    if (rows.isEmpty() || rows.size() != gridLayout->count()) {
        rebuildMeasurementValuesGrid(card, grid, record);
        return;
    }
    for (int k = 0; k < rows.size(); ++k) {
        // Each pill is looked up in column 0 of row k, so this path expects one pill per grid row
        // in record order.
        QLayoutItem* item = gridLayout->itemAtPosition(k, 0);
        QWidget* pill = item ? item->widget() : nullptr;
        if (!pill || pill->objectName() != QLatin1String("measurementValuePill")) {
            rebuildMeasurementValuesGrid(card, grid, record);
            return;
        }
        const auto [mainText, unitText] = splitMeasurementValueText(rows.at(k).valueText);
        if (auto* key = pill->findChild<QLabel*>(QStringLiteral("measurementValueKeyLabel"))) {
            key->setText(rows.at(k).key);
        }
        if (auto* primary = pill->findChild<QLabel*>(QStringLiteral("measurementValuePrimaryLabel"))) {
            primary->setText(mainText);
        }
        if (auto* unit = pill->findChild<QLabel*>(QStringLiteral("measurementValueUnitLabel"))) {
            unit->setText(unitText);
            unit->setVisible(!unitText.isEmpty());
        }
    }
}

// Hiding the widget takes it off screen at once, and deleteLater leaves its destruction to the
// event loop. A card whose own button handler is still running is therefore not destroyed during
// that handler.
void dropWidgetLater(QWidget* widget)
{
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

} // namespace

StandaloneMeasurementPanelView::StandaloneMeasurementPanelView(QWidget* parent) : QWidget(parent)
{
    setupUi();
    // Pushing empty data builds the empty-list label at once. The stored list signature starts
    // empty, and the new one reads "ready", so they differ and the refresh runs.
    updateMeasurements(MeasurementListData{});
}

StandaloneMeasurementPanelView::~StandaloneMeasurementPanelView() = default;

void StandaloneMeasurementPanelView::setupUi()
{
    setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 4, 16);
    layout->setSpacing(12);

    auto* header = new QWidget(this);
    header->setFixedHeight(24);
    header->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* headerBox = new QHBoxLayout(header);
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->setSpacing(8);
    auto* title = new QLabel(uiText("right.measurement.title"), header);
    title->setStyleSheet(
        QStringLiteral("color: #D7DCE2; font-size: 13px; font-weight: 600; background: transparent;"));
    title->setFixedHeight(24);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerBox->addWidget(title, 1);
    // The header's only QLabel child is the title, so this search returns it.
    titleLabel = header->findChild<QLabel*>();
    layout->addWidget(header);

    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setStyleSheet(rightPanelScrolling::autoHideScrollAreaStyleSheet());
    rightPanelScrolling::installAutoHideScrollBar(scrollArea);

    cardsContainer = new QWidget(scrollArea);
    cardsContainer->setStyleSheet(QStringLiteral("background: transparent;"));
    cardsLayout = new QVBoxLayout(cardsContainer);
    cardsLayout->setContentsMargins(0, 0, 8, 0);
    cardsLayout->setSpacing(10);
    scrollArea->setWidget(cardsContainer);
    layout->addWidget(scrollArea, 1);
}

void StandaloneMeasurementPanelView::applyAutoHideScrollBarStyle(QScrollBar* bar, bool visible)
{
    rightPanelScrolling::setScrollBarHandleVisible(bar, visible);
}

// The signature covers the id, the tool names, the series description, each value row's key and
// text, the series and instance numbers, and the notStored flag. The note text and the selected
// flag are not part of it, so editing a note or changing the selection never rebuilds a card. A
// value that changes from 10 mm to 12 mm does give a new signature.
QString StandaloneMeasurementPanelView::buildMeasurementRecordSignature(const MeasurementRecord& record)
{
    QStringList parts{record.recordId, record.toolDisplayName, record.toolName, record.instance.seriesDescription};
    for (const MeasurementValueRow& row : buildMeasurementValueRows(record)) parts << row.key << row.valueText;
    parts << QString::number(record.instance.seriesNumber) << QString::number(record.instance.instanceNumber);
    if (record.notStored) parts << QStringLiteral("notStored");
    return parts.join(kFieldSeparator);
}

QString StandaloneMeasurementPanelView::buildMeasurementListSignature(const MeasurementListData& data)
{
    // The list signature starts with the loading state, so a change in loading alone triggers a
    // refresh even when the records are the same. Because record signatures are joined in order, a
    // reorder also counts as a change.
    QStringList parts{data.loading ? QStringLiteral("loading") : QStringLiteral("ready")};
    for (const MeasurementRecord& record : data.records) parts << buildMeasurementRecordSignature(record);
    return parts.join(kRecordSeparator);
}

void StandaloneMeasurementPanelView::updateMeasurements(const MeasurementListData& data)
{
    measurementData = data;
    const QString signature = buildMeasurementListSignature(measurementData);
    // Selection is left out of the signatures, so it is restyled on every push, before the early
    // return.
    applyMeasurementCardSelectionStyles();
    if (signature == listSignature) return;
    refreshMeasurementCards();
    // The list signature is stored only after the refresh. This matters because clearing the cards
    // inside the refresh resets it.
    listSignature = signature;
}

void StandaloneMeasurementPanelView::applyMeasurementCardSelectionStyles() const
{
    // Only records that already have a card are touched. When a card is deselected while its note
    // is open for editing, the editor gets the stored note back and any unsaved text is dropped.
    // The selected style is reapplied only when the card's stored property differs from the
    // record.
    for (const MeasurementRecord& record : measurementData.records) {
        QWidget* card = cardsByRecordId.value(record.recordId);
        if (!card) continue;
        if (!record.selected) {
            auto* editor = card->findChild<QTextEdit*>(QStringLiteral("measurementNoteEdit"));
            if (editor && editor->property("measurementNoteEditing").toBool()) {
                auto* editButton = card->findChild<QWidget*>(QStringLiteral("measurementNoteEditButton"));
                auto* deleteButton = card->findChild<QWidget*>(QStringLiteral("measurementDeleteButton"));
                auto* actions = card->findChild<QWidget*>(QStringLiteral("measurementNoteEditActions"));
                editor->setPlainText(record.note);
                setMeasurementNoteEditing(editor, editButton, deleteButton, actions, false);
            }
        }
        if (card->property("measurementRecordSelected").toBool() != record.selected) {
            applyMeasurementCardSelectedState(card, record.selected);
        }
    }
}

void StandaloneMeasurementPanelView::removeBottomStretch()
{
    if (!bottomStretch) return;
    if (cardsLayout) cardsLayout->removeItem(bottomStretch);
    // removeItem does not free the spacer, so it is deleted here. The pointer is reset so
    // appendBottomStretch can add a new one.
    delete bottomStretch;
    bottomStretch = nullptr;
}

void StandaloneMeasurementPanelView::appendBottomStretch()
{
    // At most one stretch is kept, and it always goes last, below the cards or the empty label, so
    // that they stay at the top.
    if (!cardsLayout || bottomStretch) return;
    bottomStretch = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    cardsLayout->addItem(bottomStretch);
}

QWidget* StandaloneMeasurementPanelView::createRegisteredMeasurementCard(const MeasurementRecord& record)
{
    // New cards start with note editing closed and no unsaved text. The card and its signature are
    // registered together so the next refresh can compare against it.
    QWidget* card = createMeasurementCard(cardsLayout->parentWidget(), record, noteChangedCallback,
                                          measurementSelectedCallback, measurementDeleteRequestedCallback, false,
                                          QString());
    cardsByRecordId.insert(record.recordId, card);
    cardSignaturesByRecordId.insert(record.recordId, buildMeasurementRecordSignature(record));
    return card;
}

void StandaloneMeasurementPanelView::clearMeasurementCards()
{
    if (!cardsLayout) return;
    // Each layout item is taken, including the empty label and the bottom spacer. Widgets are
    // dropped later, and the spacer item is freed by deleting the item itself. That is why
    // emptyLabel and bottomStretch are only reset below and not freed again.
    while (QLayoutItem* item = cardsLayout->takeAt(0)) {
        dropWidgetLater(item->widget());
        delete item;
    }
    cardsByRecordId.clear();
    cardSignaturesByRecordId.clear();
    // Clearing the list signature makes the next push rebuild even when its data matches the
    // previous push.
    listSignature.clear();
    emptyLabel = nullptr;
    bottomStretch = nullptr;
}

void StandaloneMeasurementPanelView::refreshMeasurementCards()
{
    if (!cardsLayout) return;
    const QList<MeasurementRecord>& records = measurementData.records;

    QScrollBar* bar = scrollArea ? scrollArea->verticalScrollBar() : nullptr;
    std::optional<int> scrollTarget;
    if (bar) {
        // If the first record has no card yet, a new measurement was added at the top, so the view
        // scrolls to the top to show it. Otherwise the current position is kept.
        const bool newAtTop = !records.isEmpty() && !cardsByRecordId.contains(records.first().recordId);
        scrollTarget = newAtTop ? bar->minimum() : bar->value();
    }

    // Painting is suspended while cards are removed, built and moved, so intermediate states are
    // not drawn. It is turned back on at the end for both widgets.
    if (scrollArea) scrollArea->setUpdatesEnabled(false);
    if (cardsContainer) cardsContainer->setUpdatesEnabled(false);

    // The stretch and the empty label are removed first, so that the card indices in the layout
    // match the record indices used below.
    removeBottomStretch();
    if (emptyLabel) {
        cardsLayout->removeWidget(emptyLabel);
        dropWidgetLater(emptyLabel);
        emptyLabel = nullptr;
    }

    // While loading with no records, the else branch still runs. It drops every card and leaves
    // the list blank instead of showing the empty text.
    if (records.isEmpty() && !measurementData.loading) {
        clearMeasurementCards();
        emptyLabel = new QLabel(uiText("right.measurement.empty"), cardsContainer);
        emptyLabel->setFixedHeight(36);
        emptyLabel->setAlignment(Qt::AlignCenter);
        emptyLabel->setStyleSheet(
            QStringLiteral("color: #6F7A86; font-size: 12px; font-weight: 400; background: transparent;"));
        cardsLayout->addWidget(emptyLabel);
        emptyLabel->show();
        appendBottomStretch();
    } else {
        QSet<QString> currentIds;
        for (const MeasurementRecord& record : records) currentIds.insert(record.recordId);
        // keys() returns a list, so taking entries out of the hash during this loop does not
        // disturb the iteration.
        for (const QString& id : cardsByRecordId.keys()) {
            if (currentIds.contains(id)) continue;
            QWidget* stale = cardsByRecordId.take(id);
            if (stale) {
                cardsLayout->removeWidget(stale);
                dropWidgetLater(stale);
            }
            cardSignaturesByRecordId.remove(id);
        }

        for (int i = 0; i < records.size(); ++i) {
            const MeasurementRecord& record = records.at(i);
            const QString signature = buildMeasurementRecordSignature(record);
            // A card falls into one of four cases. With no card, one is created. With an equal
            // signature, the card is left alone. If the header or info line changed, the card is
            // rebuilt. If only the values changed, they are updated in place.
            QWidget* card = cardsByRecordId.value(record.recordId);
            bool place = false;
            if (!card) {
                card = createRegisteredMeasurementCard(record);
                place = true;
            } else if (cardSignaturesByRecordId.value(record.recordId) != signature) {
                // The card's measurementCardStaticSignature property is compared with the
                // record's, which tells whether the parts outside the value grid still hold.
                if (card->property("measurementCardStaticSignature").toString() !=
                    buildMeasurementCardStaticSignature(record)) {
                    // Header or info line changed: build the card again, keeping an open note edit.
                    bool editing = false;
                    QString unsavedText;
                    if (auto* editor = card->findChild<QTextEdit*>(QStringLiteral("measurementNoteEdit"))) {
                        editing = editor->property("measurementNoteEditing").toBool();
                        unsavedText = editor->toPlainText();
                    }
                    cardsLayout->removeWidget(card);
                    cardsByRecordId.remove(record.recordId);
                    cardSignaturesByRecordId.remove(record.recordId);
                    dropWidgetLater(card);
                    card = createMeasurementCard(cardsLayout->parentWidget(), record, noteChangedCallback,
                                                 measurementSelectedCallback, measurementDeleteRequestedCallback,
                                                 editing, unsavedText);
                    cardsByRecordId.insert(record.recordId, card);
                    cardSignaturesByRecordId.insert(record.recordId, signature);
                    place = true;
                } else {
                    updateCardValuesInPlace(card, record);
                    cardSignaturesByRecordId.insert(record.recordId, signature);
                }
            }
            // A card is moved when it is new or stands at the wrong index. For example, with
            // records [B, A] and a layout of [A, B], B is found at index 1 when i is 0, so it is
            // moved to 0, and A then already stands at index 1.
            if (place || cardsLayout->indexOf(card) != i) {
                cardsLayout->removeWidget(card);
                cardsLayout->insertWidget(i, card);
            }
            // Shown at once, so that the layout and the scroll range below count it.
            if (place) card->show();
        }
        appendBottomStretch();
        // The layout is activated and the container resized so that the scroll bar range reflects
        // the new cards before the value is set. Each value is clamped; for example, a target of
        // 400 with a new maximum of 300 becomes 300.
        cardsLayout->activate();
        if (cardsContainer) cardsContainer->adjustSize();
        if (bar && scrollTarget) {
            const int target = *scrollTarget;
            bar->setValue(std::clamp(target, bar->minimum(), bar->maximum()));
            // The same target is applied again after pending events, once the layouts have settled
            // and the range may have changed. The timer uses this panel as its context, so it does
            // not fire after the panel is destroyed.
            QTimer::singleShot(0, this, [this, target] {
                QScrollBar* currentBar = scrollArea ? scrollArea->verticalScrollBar() : nullptr;
                if (currentBar) {
                    currentBar->setValue(std::clamp(target, currentBar->minimum(), currentBar->maximum()));
                }
            });
        }
    }

    if (scrollArea) {
        scrollArea->setUpdatesEnabled(true);
        scrollArea->update();
    }
    if (cardsContainer) {
        cardsContainer->setUpdatesEnabled(true);
        cardsContainer->update();
    }
}

void StandaloneMeasurementPanelView::refreshTexts()
{
    if (titleLabel) titleLabel->setText(uiText("right.measurement.title"));
    // Every card is rebuilt so its texts are taken again in the current language. Cards come back
    // with note editing closed.
    clearMeasurementCards();
    refreshMeasurementCards();
    // The clear reset the list signature, and the refresh does not set it, so it is stored here to
    // keep the next equal push from rebuilding.
    listSignature = buildMeasurementListSignature(measurementData);
}

void StandaloneMeasurementPanelView::updateTexts()
{
    refreshTexts();
}

void StandaloneMeasurementPanelView::updateNoteChangedCallback(NoteChangedCallback callback)
{
    // The stored callbacks are handed to each card when it is built. A card built before this call
    // was given the callbacks held at its creation.
    noteChangedCallback = std::move(callback);
}

void StandaloneMeasurementPanelView::updateMeasurementSelectedCallback(MeasurementSelectedCallback callback)
{
    measurementSelectedCallback = std::move(callback);
}

void StandaloneMeasurementPanelView::updateMeasurementDeleteRequestedCallback(
    MeasurementDeleteRequestedCallback callback)
{
    measurementDeleteRequestedCallback = std::move(callback);
}
