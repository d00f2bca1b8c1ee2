#pragma once

// A library of 10,000 instances (20 studies of 5 series of 100) written straight into the
// database, with managed file paths that hold no files.
namespace librarybench {

constexpr int kStudies = 20;
constexpr int kSeriesPerStudy = 5;
constexpr int kInstancesPerSeries = 100;

void fillTenThousandInstanceLibrary();

} // namespace librarybench
