#pragma once

#include "services/models/DisplaySet.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

// How the study list groups its series.
enum class StandaloneSeriesGroupMode : int {
    Study = 0,
    Patient = 1,
    Modality = 2,
    Time = 3,
};

// One group row of the study list.
struct StandaloneSeriesGroup {
    QString key; // study UID, patient key, modality or date label; "__unknown_patient__" / "__unknown_time__"
    StandaloneSeriesGroupMode mode = StandaloneSeriesGroupMode::Study;
    QString title;
    QString secondaryText;
    QString date;
    QStringList modalities; // distinct, trimmed, upper-cased, "NA" for none, in order of first appearance
    QString description;    // study mode: the study description; other modes empty
    int studyCount = 0;
    int seriesCount = 0;
    int imageCount = 0;
    QList<services::models::DisplaySet> displaySets;
};

// What the left panel hands to its search header after each regrouping.
struct StandaloneSeriesSearchHeaderState {
    StandaloneSeriesGroupMode groupMode = StandaloneSeriesGroupMode::Study;
    QString groupLabel;
    int groupCount = 0;
    int seriesCount = 0;
    int imageCount = 0;
};

// Item data roles of a series row; group rows carry none of them.
enum DisplaySetRowRole : int {
    HiddenRole = Qt::UserRole + 1,
    CachedPercentRole = Qt::UserRole + 2,
    ThumbnailRole = Qt::UserRole + 3,
    SeriesNumberRole = Qt::UserRole + 4,
    ModalityRole = Qt::UserRole + 5,
    SeriesDescriptionRole = Qt::UserRole + 6,
    ImageCountRole = Qt::UserRole + 7,
    FirstInGroupRole = Qt::UserRole + 8,
    LastInGroupRole = Qt::UserRole + 9,
    SeriesRowRole = Qt::UserRole + 10,
    EyeHoveredRole = Qt::UserRole + 11,
    DeleteHoveredRole = Qt::UserRole + 12,
    DeleteArmedRole = Qt::UserRole + 13,
    RowHoveredRole = Qt::UserRole + 14,
};

// The key by which the list, the thumbnails and the prefetch progress name a display set: its
// first image id, or its series instance UID when it has no image ids.
inline QString displaySetKey(const services::models::DisplaySet& displaySet)
{
    return displaySet.imageIds.isEmpty() ? displaySet.seriesInstanceUid : displaySet.imageIds.first();
}
