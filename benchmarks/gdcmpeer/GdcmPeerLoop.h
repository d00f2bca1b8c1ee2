#pragma once

// The GDCM peer of the decode benchmarks, free of Qt so that it also runs as a small program of
// its own (GdcmPeerMain.cpp): one file after the other, read by gdcm::ImageReader and its frame
// decoded into a buffer.
//
// Fresh buffers: each frame goes into memory of its own that is kept until the pass ends, as a
// viewer keeps the frames it decoded. That memory comes as the viewer's decoded images get
// theirs: carved from mappings advised for transparent huge pages, which stay mapped for the
// next pass. Reused buffer: every frame goes into the same buffer and nothing is kept.

#include <string>
#include <vector>

namespace gdcmpeer {

enum class Buffers { Fresh, Reused };

// CLOCK_MONOTONIC in seconds.
double monotonicSeconds();
// CPU time of the whole process in seconds.
double processCpuSeconds();

// Decodes every file; returns how many failed. firstFrameDone, when given, gets
// monotonicSeconds() when the first frame was decoded.
int decodeFiles(const std::vector<std::string>& files, Buffers buffers, double* firstFrameDone = nullptr);

} // namespace gdcmpeer
