#pragma once
// Collects the development teacher's report lines in a test and waits for them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sonorvale::testing {

class TeacherLines {
  public:
    void add(const std::string& line);
    // The first line (after the `skip` earlier ones) that starts with `prefix`.
    std::optional<std::string> waitFor(const std::string& prefix, std::size_t skip = 0,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<std::string> startingWith(const std::string& prefix);
    std::vector<std::string> all();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace sonorvale::testing
