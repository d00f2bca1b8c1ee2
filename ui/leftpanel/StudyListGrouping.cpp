/*
 * Turns the library's studies into the group rows of the study list. filterStudyGroups narrows the
 * studies to their matching display sets, buildSeriesGroups folds each display set into a group
 * chosen by the mode, and buildHeaderState totals the groups for the search header. Study mode
 * keeps one group per study, in input order. The other modes look up each display set's group key
 * through identityOf, create a group the first time a key appears, count the distinct studies per
 * key and sort the result. The date helpers turn stored study dates into dashed labels, which
 * serve as Time-mode keys and as row dates.
 */
#include "ui/leftpanel/StudyListGrouping.h"

#include "services/language/LanguageService.h"
#include "ui/common/UiText.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace ui::leftpanel {

namespace {

using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;

using ui::uiText;

QString modalityText(const DisplaySet& displaySet)
{
    // A blank or whitespace-only modality becomes "NA" and any other is upper-cased, so " ct" and
    // "CT" fall into the same modality group and badge.
    const QString trimmed = displaySet.modality.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("NA") : trimmed.toUpper();
}

void addDisplaySet(StandaloneSeriesGroup& group, const DisplaySet& displaySet)
{
    // Each call adds exactly one series and that display set's image ids to the counts; a modality
    // is listed once, at its first appearance.
    group.displaySets.append(displaySet);
    group.seriesCount += 1;
    group.imageCount += int(displaySet.imageIds.size());
    const QString modality = modalityText(displaySet);
    if (!group.modalities.contains(modality)) group.modalities.append(modality);
}

bool foldedContains(const QString& field, const QString& foldedNeedle)
{
    // The needle arrives already case-folded; a field shorter than the needle is turned down
    // before the field itself is folded.
    return field.size() >= foldedNeedle.size() && field.toCaseFolded().contains(foldedNeedle);
}

// What identityOf decides for one display set: key picks the group, and the other fields seed a
// group when its key is first seen.
struct GroupIdentity {
    QString key;
    QString title;
    QString secondaryText;
    QString date;
};

GroupIdentity identityOf(StandaloneSeriesGroupMode mode, const StudyDisplaySetGroup& study,
                         const DisplaySet& displaySet, const QString& dateLabel)
{
    switch (mode) {
    // Patient mode is keyed by the trimmed patient id, else the name, else a fixed unknown key, so
    // studies with the same id merge even when their names differ; the title falls back to
    // localized text when the name is empty.
    case StandaloneSeriesGroupMode::Patient: {
        const QString id = study.patientId.trimmed();
        const QString name = study.patientName.trimmed();
        QString key = !id.isEmpty() ? id : name;
        if (key.isEmpty()) key = QStringLiteral("__unknown_patient__");
        return {key, name.isEmpty() ? uiText("left.fallback.unknownPatient") : name, id, study.studyDate};
    }
    // Modality mode uses the normalized modality as both key and title, which is why sortGroups
    // orders these groups by title.
    case StandaloneSeriesGroupMode::Modality: {
        const QString modality = modalityText(displaySet);
        return {modality, modality, QString(), study.studyDate};
    }
    // Time mode, and Study mode, which buildSeriesGroups never routes here: the date label is the
    // key, so all studies without a readable date share the unknown-time group.
    default:
        return {dateLabel.isEmpty() ? QStringLiteral("__unknown_time__") : dateLabel,
                dateLabel.isEmpty() ? uiText("left.fallback.unknownTime") : dateLabel,
                uiText("left.fallback.studyDate"), dateLabel};
    }
}

QList<StandaloneSeriesGroup> buildStudyGroups(const StudyList& studies)
{
    // One group per study, in input order and unsorted; two studies with the same UID give two
    // groups with the same key.
    QList<StandaloneSeriesGroup> groups;
    groups.reserve(studies.size());
    for (const StudyDisplaySetGroup& study : studies) {
        StandaloneSeriesGroup group;
        group.key = study.studyInstanceUid;
        group.mode = StandaloneSeriesGroupMode::Study;
        group.title = study.studyDescription.isEmpty() ? uiText("left.fallback.unnamedStudy") : study.studyDescription;
        group.secondaryText = study.studyInstanceUid;
        group.date = study.studyDate;
        group.description = study.studyDescription;
        group.studyCount = 1;
        for (const DisplaySet& displaySet : study.displaySets) addDisplaySet(group, displaySet);
        groups.append(std::move(group));
    }
    return groups;
}

void sortGroups(QList<StandaloneSeriesGroup>& groups, StandaloneSeriesGroupMode mode)
{
    // Modality groups sort alphabetically by title, e.g. CT, then MR, then NA.
    if (mode == StandaloneSeriesGroupMode::Modality) {
        std::sort(groups.begin(), groups.end(),
                  [](const StandaloneSeriesGroup& a, const StandaloneSeriesGroup& b) { return a.title < b.title; });
        return;
    }
    // In the other modes, dated groups come before undated ones and later dates come first by
    // string comparison, which matches time order for the YYYYMMDD and dashed forms; equal dates
    // fall back to the title. std::sort is not stable, so groups equal in both have no set order.
    std::sort(groups.begin(), groups.end(), [](const StandaloneSeriesGroup& a, const StandaloneSeriesGroup& b) {
        if (a.date.isEmpty() != b.date.isEmpty()) return b.date.isEmpty();
        if (a.date != b.date) return a.date > b.date;
        return a.title < b.title;
    });
}

} // namespace

bool matchesFilterText(const QString& filterText, const StudyDisplaySetGroup& study, const DisplaySet& displaySet)
{
    // An empty filter matches everything without any folding.
    if (filterText.isEmpty()) return true;
    const QString needle = filterText.toCaseFolded();
    // Study fields count for every display set of that study, so typing a patient name keeps all
    // of that patient's series.
    for (const QString* field : {&study.patientName, &study.patientId, &study.studyDescription, &study.studyDate,
                                 &study.studyTime, &displaySet.modality, &displaySet.seriesNumber,
                                 &displaySet.seriesDescription, &displaySet.seriesInstanceUid}) {
        if (foldedContains(*field, needle)) return true;
    }
    return false;
}

StudyList filterStudyGroups(const StudyList& studies, const QString& filterText)
{
    // An empty filter returns the input unchanged.
    if (filterText.isEmpty()) return studies;
    StudyList filtered;
    for (const StudyDisplaySetGroup& study : studies) {
        // The copy keeps all study fields and is refilled only with the display sets that match.
        StudyDisplaySetGroup copy = study;
        copy.displaySets.clear();
        for (const DisplaySet& displaySet : study.displaySets) {
            if (matchesFilterText(filterText, study, displaySet)) copy.displaySets.append(displaySet);
        }
        if (!copy.displaySets.isEmpty()) filtered.append(std::move(copy));
    }
    return filtered;
}

QList<StandaloneSeriesGroup> buildSeriesGroups(const StudyList& studies, StandaloneSeriesGroupMode mode)
{
    // Study mode skips the keyed merging below, so its groups stay in input order.
    if (mode == StandaloneSeriesGroupMode::Study) return buildStudyGroups(studies);

    QList<StandaloneSeriesGroup> groups;
    // positionByKey gives an existing group's index in groups by key; studiesByKey gathers the
    // distinct study UIDs of each key for studyCount.
    QHash<QString, qsizetype> positionByKey;
    QHash<QString, QSet<QString>> studiesByKey;
    for (const StudyDisplaySetGroup& study : studies) {
        const QString dateLabel = studyDateLabel(study.studyDate);
        // Time groups carry the dashed label as their date, and the other modes carry the raw
        // study date.
        const QString& studyDate = mode == StandaloneSeriesGroupMode::Time ? dateLabel : study.studyDate;
        for (const DisplaySet& displaySet : study.displaySets) {
            const GroupIdentity identity = identityOf(mode, study, displaySet, dateLabel);
            auto position = positionByKey.constFind(identity.key);
            if (position == positionByKey.constEnd()) {
                StandaloneSeriesGroup group;
                group.key = identity.key;
                group.mode = mode;
                group.title = identity.title;
                group.secondaryText = identity.secondaryText;
                group.date = identity.date;
                groups.append(std::move(group));
                position = positionByKey.insert(identity.key, groups.size() - 1);
            }
            StandaloneSeriesGroup& group = groups[position.value()];
            // A group's date is replaced when it is empty or when a later study's raw date
            // compares greater; in Patient and Modality modes the group thus ends up with the
            // greatest study date among its studies.
            if (group.date.isEmpty() || (!study.studyDate.isEmpty() && study.studyDate > group.date)) {
                group.date = studyDate;
            }
            studiesByKey[identity.key].insert(study.studyInstanceUid);
            addDisplaySet(group, displaySet);
        }
    }
    // Counted only after all studies are seen: a patient with two studies of three series each
    // gets studyCount 2 and seriesCount 6.
    for (StandaloneSeriesGroup& group : groups) group.studyCount = int(studiesByKey.value(group.key).size());
    sortGroups(groups, mode);
    return groups;
}

StandaloneSeriesSearchHeaderState buildHeaderState(const QList<StandaloneSeriesGroup>& groups,
                                                   StandaloneSeriesGroupMode mode)
{
    StandaloneSeriesSearchHeaderState state;
    state.groupMode = mode;
    // The label is looked up in the active language on each call, so rebuilding the state after a
    // language change gives the new text.
    state.groupLabel = services::LanguageService::instance().text(groupModeTextKey(mode));
    state.groupCount = int(groups.size());
    // The series and image totals are sums over the groups passed in, so they reflect any
    // filtering done before grouping.
    for (const StandaloneSeriesGroup& group : groups) {
        state.seriesCount += group.seriesCount;
        state.imageCount += group.imageCount;
    }
    return state;
}

QString groupModeTextKey(StandaloneSeriesGroupMode mode)
{
    switch (mode) {
    case StandaloneSeriesGroupMode::Patient: return QStringLiteral("left.group.patient");
    case StandaloneSeriesGroupMode::Modality: return QStringLiteral("left.group.modality");
    case StandaloneSeriesGroupMode::Time: return QStringLiteral("left.group.time");
    default: return QStringLiteral("left.group.study");
    }
}

QString studyDateLabel(const QString& studyDate)
{
    const QString t = studyDate.trimmed();
    // A text of ten or more characters with a dash anywhere keeps its first ten characters, e.g.
    // YYYY-MM-DDThh:mm gives YYYY-MM-DD.
    if (t.size() >= 10 && t.contains(QLatin1Char('-'))) return t.left(10);
    // Otherwise the first eight characters must parse as a base-10 integer and are split as YYYY,
    // MM and DD, so YYYYMMDDhhmmss also gives YYYY-MM-DD; a shorter or non-numeric text is
    // returned trimmed.
    if (t.size() >= 8) {
        bool ok = false;
        t.left(8).toInt(&ok, 10);
        if (ok) return QStringLiteral("%1-%2-%3").arg(t.mid(0, 4), t.mid(4, 2), t.mid(6, 2));
    }
    return t;
}

QString groupRowDateText(const QString& date)
{
    const QString d = date.trimmed();
    // An empty or blank date shows nothing on the row.
    if (d.isEmpty()) return {};
    if (d.contains(QLatin1Char('-')) && d.size() >= 10) return d.left(10);
    bool isNumber = false;
    // The whole text must parse as a base-10 number, and its length then decides the form.
    const qlonglong number = d.toLongLong(&isNumber, 10);
    // Eight or fourteen digits are read as YYYYMMDD with an optional hhmmss and cut to the date.
    if (isNumber && (d.size() == 8 || d.size() == 14)) {
        return QStringLiteral("%1-%2-%3").arg(d.mid(0, 4), d.mid(4, 2), d.mid(6, 2));
    }
    // Thirteen digits are taken as epoch milliseconds and ten as epoch seconds, then shown as the
    // local calendar date; an invalid instant leaves the text as it was.
    if (isNumber && (d.size() == 13 || d.size() == 10)) {
        const QDateTime instant = d.size() == 13 ? QDateTime::fromMSecsSinceEpoch(number)
                                                 : QDateTime::fromSecsSinceEpoch(number);
        return instant.isValid() ? instant.date().toString(QStringLiteral("yyyy-MM-dd")) : d;
    }
    return d;
}

} // namespace ui::leftpanel
