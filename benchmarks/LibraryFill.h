#pragma once

// A library of 10,000 instances (20 studies of 5 series of 100) written straight into the
// database; each managed file is a link to one generated slice.
namespace librarybench {

constexpr int kStudies = 20;
constexpr int kSeriesPerStudy = 5;
constexpr int kInstancesPerSeries = 100;

// The library emptied, then the given studies of the given series of 100 instances written;
// the study list's first series is the last study's first series.
void fillLibrary(int studies, int seriesPerStudy);

inline void fillTenThousandInstanceLibrary()
{
    fillLibrary(kStudies, kSeriesPerStudy);
}

} // namespace librarybench
