#pragma once

#include "services/models/StudyDisplaySetGroup.h"
#include "ui/leftpanel/StudyListRecords.h"

#include <QList>
#include <QString>

// Filtering and grouping of the library for the study list. Pure functions of their input and
// the active language (fallback titles), so the left panel and its tests share them.
namespace ui::leftpanel {

using StudyList = QList<services::models::StudyDisplaySetGroup>;

// Whether one of the display set's or its study's searched fields contains the filter text,
// both case-folded. An empty filter matches.
bool matchesFilterText(const QString& filterText, const services::models::StudyDisplaySetGroup& study,
                       const services::models::DisplaySet& displaySet);

// The studies with only their matching display sets; studies left without any are dropped.
StudyList filterStudyGroups(const StudyList& studies, const QString& filterText);

// The groups of the given mode; see the list's grouping rules.
QList<StandaloneSeriesGroup> buildSeriesGroups(const StudyList& studies, StandaloneSeriesGroupMode mode);

StandaloneSeriesSearchHeaderState buildHeaderState(const QList<StandaloneSeriesGroup>& groups,
                                                   StandaloneSeriesGroupMode mode);

// The text key of a mode's name ("left.group.study" for any unknown value).
QString groupModeTextKey(StandaloneSeriesGroupMode mode);

// A study date as a YYYY-MM-DD label when it reads as one (YYYYMMDD, or a text already starting
// with a dashed date); otherwise the trimmed text itself.
QString studyDateLabel(const QString& studyDate);

// The date shown on a group row: dashed dates from YYYYMMDD, YYYYMMDDhhmmss, epoch seconds and
// epoch milliseconds (local date); anything else unchanged.
QString groupRowDateText(const QString& date);

} // namespace ui::leftpanel
