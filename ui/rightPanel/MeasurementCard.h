#pragma once

// One card of the measurement list, built by free functions that the measurement view also
// uses to update a card in place.

#include <QLabel>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class QColor;
class QTextEdit;
class QToolButton;

namespace standalone::services::models {
struct MeasurementRecord;
}

using MeasurementNoteChangedCallback = std::function<void(const QString& recordId, const QString& note)>;
using MeasurementSelectedCallback = std::function<void(const QString& recordId)>;
using MeasurementDeleteRequestedCallback = std::function<void(const QString& recordId)>;

// One measured value as a card shows it, such as {"Length", "12.35 mm"}.
struct MeasurementValueRow {
    QString key;
    QString valueText;
};

// The card: reports a left click outside its buttons and note editor as a selection.
class MeasurementCardWidget : public QWidget {
    Q_OBJECT

public:
    MeasurementCardWidget(const QString& recordId, MeasurementSelectedCallback selectedCallback,
                          QWidget* parent = nullptr);
    ~MeasurementCardWidget() override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString recordId;
    MeasurementSelectedCallback selectedCallback;
};

// A label that shows its full text, as plain text, elided at the right end to its width.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    ~ElidedLabel() override;

    void updateElidedText();

    QString fullText;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

MeasurementCardWidget* createMeasurementCard(QWidget* parent,
                                             const standalone::services::models::MeasurementRecord& record,
                                             const MeasurementNoteChangedCallback& noteChanged,
                                             const MeasurementSelectedCallback& selected,
                                             const MeasurementDeleteRequestedCallback& deleteRequested,
                                             bool editing, const QString& unsavedText);
QString buildMeasurementCardStaticSignature(const standalone::services::models::MeasurementRecord& record);
QList<MeasurementValueRow> buildMeasurementValueRows(const standalone::services::models::MeasurementRecord& record);
QString formatMeasurementValue(double value, const QString& unit);
QWidget* createMeasurementValuesGrid(QWidget* parent, const QList<MeasurementValueRow>& rows);
void rebuildMeasurementValuesGrid(QWidget* card, QWidget* grid,
                                  const standalone::services::models::MeasurementRecord& record);
// The main part and the unit (the text after the last space) of a value text.
QPair<QString, QString> splitMeasurementValueText(const QString& valueText);
void setMeasurementNoteEditing(QTextEdit* editor, QWidget* editButton, QWidget* deleteButton, QWidget* actions,
                               bool editing);
void applyMeasurementCardSelectedState(QWidget* card, bool selected);
QToolButton* createMeasurementIconButton(QWidget* parent, const QString& objectName, const QString& iconFile,
                                         const QColor& color, const QString& toolTip);
QLabel* createMeasurementMetaKeyLabel(QWidget* parent, const QString& text);
int measurementTextButtonWidth(const QString& text);
