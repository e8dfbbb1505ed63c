#pragma once
// The program's one status line: what it is doing now, as the menu and its tooltip show it
// and windowed test mode prints it. Every flow writes it. Main thread only.

#include <functional>
#include <string>

#include "student/app/test_mode_lines.hpp"

namespace sonorvale::student {

class StatusLine {
  public:
    explicit StatusLine(const TestModeLines& testLines) : testLines_(testLines) {}

    void set(const std::string& text);
    const std::string& text() const { return text_; }

    // Runs with the cleaned text after every change.
    std::function<void(const std::string&)> onChanged;

  private:
    const TestModeLines& testLines_;
    std::string text_ = "正在启动学生端…";
};

}  // namespace sonorvale::student
