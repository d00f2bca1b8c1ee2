#pragma once

#include "services/models/MeasurementListData.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QScrollBar;
class QSpacerItem;
class QVBoxLayout;

// The measurement page of the right panel: one card per measurement in a scrolling list.
// Cards are kept by record id across pushes; a push rebuilds only what its text signatures
// say has changed, updates values in place where only they changed, and keeps the scroll
// position.
class StandaloneMeasurementPanelView : public QWidget {
    Q_OBJECT

public:
    using NoteChangedCallback = std::function<void(const QString& recordId, const QString& note)>;
    using MeasurementSelectedCallback = std::function<void(const QString& recordId)>;
    using MeasurementDeleteRequestedCallback = std::function<void(const QString& recordId)>;

    explicit StandaloneMeasurementPanelView(QWidget* parent = nullptr);
    ~StandaloneMeasurementPanelView() override;

    void updateMeasurements(const standalone::services::models::MeasurementListData& data);
    void refreshTexts();
    void updateTexts();
    void updateNoteChangedCallback(NoteChangedCallback callback);
    void updateMeasurementSelectedCallback(MeasurementSelectedCallback callback);
    void updateMeasurementDeleteRequestedCallback(MeasurementDeleteRequestedCallback callback);

    static QString buildMeasurementRecordSignature(const standalone::services::models::MeasurementRecord& record);
    static QString buildMeasurementListSignature(const standalone::services::models::MeasurementListData& data);
    static void applyAutoHideScrollBarStyle(QScrollBar* bar, bool visible);

private:
    void setupUi();
    void applyMeasurementCardSelectionStyles() const;
    void refreshMeasurementCards();
    void clearMeasurementCards();
    QWidget* createRegisteredMeasurementCard(const standalone::services::models::MeasurementRecord& record);
    void removeBottomStretch();
    void appendBottomStretch();

    QVBoxLayout* cardsLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* cardsContainer = nullptr;
    QSpacerItem* bottomStretch = nullptr;
    QLabel* titleLabel = nullptr;
    standalone::services::models::MeasurementListData measurementData;
    QHash<QString, QWidget*> cardsByRecordId;
    QHash<QString, QString> cardSignaturesByRecordId;
    QString listSignature;
    QLabel* emptyLabel = nullptr;
    NoteChangedCallback noteChangedCallback;
    MeasurementSelectedCallback measurementSelectedCallback;
    MeasurementDeleteRequestedCallback measurementDeleteRequestedCallback;
};
