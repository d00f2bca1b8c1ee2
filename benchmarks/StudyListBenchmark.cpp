// The study list with a library of 2,000 series in 500 studies: grouping, filtering by one typed
// character and rebuilding the list widget, each in milliseconds (goal: under 100 ms).
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudyListGrouping.h"
#include "ui/leftpanel/StudySeriesListWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

using ui::leftpanel::StudyList;

// 500 studies of 4 series each make the 2,000 series; with 40 image ids per series the library
// holds 80,000 ids.
constexpr int kStudyCount = 500;
constexpr int kSeriesPerStudy = 4;

const StudyList& library()
{
    // The function-local static is built once, on the first call from any benchmark, and is shared
    // read-only by all of them afterwards. Each benchmark calls library() before its timed loop,
    // so the build cost is never measured.
    static const StudyList studies = [] {
        // The modalities include an empty one and a lower-case one with a leading space; names
        // include non-Latin and accented text, read as UTF-8.
        static const char* const modalities[] = {"CT", "MR", "PT", "", " us", "NM"};
        static const char* const names[] = {"Doe^Jane", "Roe^Richard", "Smith^Anna", "王^小明", "Müller^Jörg"};
        StudyList list;
        for (int s = 0; s < kStudyCount; ++s) {
            services::models::StudyDisplaySetGroup study;
            study.studyInstanceUid = QStringLiteral("1.2.826.0.1.3680043.10.999.%1").arg(s);
            // s / 3 gives three consecutive studies the same number and patient ID but different
            // names: s = 7 gives "Roe^Richard 2" and "PID00002".
            study.patientName = QStringLiteral("%1 %2").arg(QString::fromUtf8(names[s % 5])).arg(s / 3);
            study.patientId = QStringLiteral("PID%1").arg(s / 3, 5, 10, QLatin1Char('0'));
            // Every 37th study (s = 0, 37, 74, …, 14 in all) has no date. Otherwise the date is
            // year, month and day: s = 1 gives "20110202". Days stop at 28, so every month is
            // valid.
            study.studyDate = s % 37 == 0 ? QString() : QStringLiteral("20%1%2%3")
                                                            .arg(10 + s % 15)
                                                            .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                                            .arg(1 + s % 28, 2, 10, QLatin1Char('0'));
            // The time is padded to six digits: s = 0 gives "080000".
            study.studyTime = QStringLiteral("%1").arg(80000 + s, 6, 10, QLatin1Char('0'));
            study.studyDescription = QStringLiteral("Study %1 chest abdomen").arg(s);
            for (int i = 0; i < kSeriesPerStudy; ++i) {
                services::models::DisplaySet set;
                set.studyInstanceUid = study.studyInstanceUid;
                set.seriesInstanceUid = QStringLiteral("%1.%2").arg(study.studyInstanceUid).arg(i + 1);
                set.modality = QString::fromLatin1(modalities[(s + i) % 6]);
                set.seriesNumber = QString::number(i + 1);
                set.seriesDescription = QStringLiteral("Series %1 axial %2 mm").arg(i + 1).arg(1 + i % 5);
                for (int f = 0; f < 40; ++f) {
                    set.imageIds << QStringLiteral("wadouri:file:///library/%1/%2.dcm?frame=1")
                                        .arg(set.seriesInstanceUid)
                                        .arg(f);
                }
                study.displaySets << set;
            }
            list << study;
        }
        return list;
    }();
    return studies;
}

void BM_StudyListGrouping(benchmark::State& state)
{
    // DenseRange(0, 3) runs this four times, casting 0 to 3 to the grouping mode.
    const auto mode = StandaloneSeriesGroupMode(state.range(0));
    const StudyList& studies = library();
    for (auto _ : state) benchmark::DoNotOptimize(ui::leftpanel::buildSeriesGroups(studies, mode));
}
BENCHMARK(BM_StudyListGrouping)->DenseRange(0, 3)->ArgName("mode")->Unit(benchmark::kMillisecond);

void BM_StudyListFilterOneCharacter(benchmark::State& state)
{
    const StudyList& studies = library();
    for (auto _ : state) benchmark::DoNotOptimize(ui::leftpanel::filterStudyGroups(studies, QStringLiteral("a")));
}
BENCHMARK(BM_StudyListFilterOneCharacter)->Unit(benchmark::kMillisecond);

void BM_StudyListRebuild(benchmark::State& state)
{
    // The groups are built once, outside the timing, so only the widget rebuild is measured.
    const QList<StandaloneSeriesGroup> groups =
        ui::leftpanel::buildSeriesGroups(library(), StandaloneSeriesGroupMode::Study);
    StudySeriesListWidget list(nullptr, {}, false, true, {}, {});
    list.resize(274, 900);
    list.show();
    list.updateSeriesGroups(groups); // the first one also loads fonts and styles
    // The widgets released by the warm-up are deleted here. Inside the loop, their deletion is
    // paused out of the timing, unlike in the segmentation panel benchmark.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.updateSeriesGroups(groups));
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StudyListRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keystroke in the search field of a shown panel: filter, group, rebuild and repaint
// (the panel shows every study, so the list always holds about 500 groups).
void BM_StudyListTypeOneCharacter(benchmark::State& state)
{
    StandaloneLeftPanel panel(nullptr, {}, {}, {});
    panel.resize(288, 900);
    panel.updateStudyDisplaySetGroups(library());
    panel.show();
    // The first show and paint finish here, before the timed loop.
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        // Odd iterations type "a" and even ones clear the field, so each iteration changes the
        // filter. The reported mean mixes both directions.
        typed = !typed;
        panel.updateFilterText(typed ? QStringLiteral("a") : QString());
        // repaint() paints at once, so the paint falls inside the timing.
        panel.repaint();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StudyListTypeOneCharacter)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
