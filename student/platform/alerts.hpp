#pragma once
// Modal alerts the program shows the student (configuration errors, refused actions).
// Behind an interface so tests record them instead of blocking on a dialog.

#include <string>
#include <vector>

namespace sonorvale::student {

class Alerts {
  public:
    virtual ~Alerts() = default;
    // Shows the alert and returns when the student has closed it.
    virtual void showModal(const std::string& message, const std::string& informativeText) = 0;
    // The same for news that is no fault (the program is up to date): the information icon.
    virtual void showInformation(const std::string& message,
                                 const std::string& informativeText) = 0;
    // Asks with `buttons` (the first is the default); returns the index of the one chosen.
    virtual std::size_t ask(const std::string& message, const std::string& informativeText,
                            const std::vector<std::string>& buttons) = 0;
};

class QtAlerts : public Alerts {
  public:
    void showModal(const std::string& message, const std::string& informativeText) override;
    void showInformation(const std::string& message, const std::string& informativeText) override;
    std::size_t ask(const std::string& message, const std::string& informativeText,
                    const std::vector<std::string>& buttons) override;
};

}  // namespace sonorvale::student
