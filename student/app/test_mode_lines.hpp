#pragma once
// The diagnostic lines of windowed test mode: printed with the "[mac-student] " prefix in
// that mode, dropped otherwise (the journal gets its own lines through the logging
// categories). Main thread only.

#include <functional>
#include <string>

namespace sonorvale::student {

class TestModeLines {
  public:
    TestModeLines(bool enabled, std::function<void(const std::string&)> print)
        : enabled_(enabled), print_(std::move(print)) {}

    void line(const std::string& text) const {
        if (enabled_ && print_) print_("[mac-student] " + text);
    }

  private:
    bool enabled_;
    std::function<void(const std::string&)> print_;
};

}  // namespace sonorvale::student
