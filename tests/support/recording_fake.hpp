#pragma once
// Fakes of a service interface that write what they are asked into a record the test holds:
// each fake has a member `r` pointing at that record.

#include <memory>

namespace sonorvale::testing {

template <class Fake, class Record>
std::unique_ptr<Fake> recordingFake(std::shared_ptr<Record> record) {
    auto fake = std::make_unique<Fake>();
    fake->r = std::move(record);
    return fake;
}

}  // namespace sonorvale::testing
