#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace gdcm {
class DataSet;
}

namespace data::dicom::tagRead {

// The process-wide recursive lock around every element read. GDCM shares element values between
// copies of a data set through plain (non-atomic) reference counts, so copying a shared data set
// and destroying one must happen under it too.
std::recursive_mutex& tagLock();

// Number of encoded sequences currently kept decoded for readSequenceItemDataSet.
std::size_t decodedSequenceCount();

// A copy of source, made under the tag lock, whose destruction also takes the lock.
std::shared_ptr<gdcm::DataSet> makeSharedDataSet(const gdcm::DataSet& source);

} // namespace data::dicom::tagRead
