#pragma once
// The diagnostic lines of windowed test mode: printed with the "[mac-student] " prefix in
// that mode, dropped otherwise (the journal gets its own lines through the logging
// categories). Each is one line on the terminal, whatever a teacher put into the texts it
// quotes. Main thread only.

#include <functional>
#include <string>

#include "core/support/text.hpp"

namespace sonorvale::student {

class TestModeLines {
  public:
    TestModeLines(bool enabled, std::function<void(const std::string&)> print)
        : enabled_(enabled), print_(std::move(print)) {}

    // True in windowed test mode: the program shows and acts on nothing a teacher sends.
    bool enabled() const { return enabled_; }

    void line(const std::string& text) const {
        if (enabled_ && print_) {
            print_("[mac-student] " + Text::cleanForDisplay(text, Text::Lines::one));
        }
    }

  private:
    bool enabled_;
    std::function<void(const std::string&)> print_;
};

}  // namespace sonorvale::student
