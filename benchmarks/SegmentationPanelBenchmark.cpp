// The segmentation tab with 50 segmentations of 20 segments each. Timed from the push to the
// repainted view, the old cards' deletion included (all of it runs before the user sees the next
// frame). Two kinds of update: one that changes every card (the worst case: every card is made
// anew) and the usual one, where one segment of one card changed (a visibility switch, a rename).
#include "services/models/SegmentationListData.h"
#include "ui/rightPanel/StandaloneSegmentationPanelView.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>

namespace {

// variant changes the visibility of segments in every card, or only in the first card when
// firstCardOnly is set.
services::models::SegmentationListData segmentationList(int segmentations, int segments, int variant,
                                                        bool firstCardOnly = false)
{
    services::models::SegmentationListData data;
    for (int n = 1; n <= segmentations; ++n) {
        services::models::SegmentationListItem item;
        item.segmentationId = QStringLiteral("SEG_%1").arg(n);
        item.label = QStringLiteral("Segmentation %1").arg(n);
        for (int i = 1; i <= segments; ++i) {
            services::models::SegmentListItem segment;
            segment.segmentationId = item.segmentationId;
            segment.label = QStringLiteral("Structure %1").arg(i);
            segment.segmentIndex = i;
            segment.visible = (i + (firstCardOnly && n > 1 ? 0 : variant)) % 7 != 0;
            item.segments << segment;
        }
        data.segmentations << item;
    }
    data.activeSegmentationId = QStringLiteral("SEG_%1").arg(firstCardOnly ? 1 : 1 + variant % segmentations);
    data.activeSegmentIndex = 1 + variant % segments;
    return data;
}

// range(0): 0 = cards collapsed to five rows (the default), 1 = every card expanded.
// range(1): 0 = every card changes, 1 = only the first card changes.
void BM_SegmentationPanelRebuild(benchmark::State& state)
{
    const bool expandAll = state.range(0) != 0;
    const bool firstCardOnly = state.range(1) != 0;
    StandaloneSegmentationPanelView view;
    view.resize(274, 900);
    view.show();
    QCoreApplication::processEvents();
    if (expandAll) {
        // A list whose cards all grew is shown expanded.
        view.updateSegmentations(segmentationList(50, 1, 0));
    }
    view.updateSegmentations(segmentationList(50, 20, 0)); // the first one also loads fonts and styles
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    int variant = 0;
    for (auto _ : state) {
        view.updateSegmentations(segmentationList(50, 20, ++variant, firstCardOnly));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.repaint();
    }
    state.counters["rows"] = expandAll ? 1000 : 250;
}
BENCHMARK(BM_SegmentationPanelRebuild)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"expanded", "oneCard"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

} // namespace
