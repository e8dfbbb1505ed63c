#pragma once
// Opens a page the teacher pushed in a preferred browser (Chrome, then Edge), else in the
// desktop's default one, and says which was used.

#include <QUrl>
#include <functional>
#include <string>
#include <vector>

namespace sonorvale::student {

class BrowserLauncher {
  public:
    virtual ~BrowserLauncher() = default;
    // The display name of the browser used, or "默认浏览器". Never fails.
    virtual std::string open(const QUrl& url) = 0;
    // Opens the page in the desktop's default browser only.
    virtual void openWithDefault(const QUrl& url) = 0;
};

class LinuxBrowserLauncher : public BrowserLauncher {
  public:
    struct Candidate {
        std::vector<QString> commands;  // looked up on PATH, in order
        QString path;                   // the usual install location, used when none is found
        std::string displayName;
    };
    // Chrome, then Edge.
    static std::vector<Candidate> standardCandidates();

    explicit LinuxBrowserLauncher(std::vector<Candidate> candidates = standardCandidates(),
                                  std::function<bool(const QUrl&)> openWithDefault = {});
    std::string open(const QUrl& url) override;
    void openWithDefault(const QUrl& url) override;

  private:
    std::vector<Candidate> candidates_;
    std::function<bool(const QUrl&)> openWithDefault_;
};

}  // namespace sonorvale::student
