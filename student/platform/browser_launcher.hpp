#pragma once
// Opens a page the teacher pushed in a preferred browser (Chrome, then Edge), else in the
// desktop's default one, and says which took it, or why none could.

#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace sonorvale::student {

class BrowserLauncher {
  public:
    virtual ~BrowserLauncher() = default;
    // The display name of the browser that took the page ("默认浏览器" for the desktop's
    // default), or why no browser could open it, in Chinese.
    using Opened = std::function<void(std::expected<std::string, std::string>)>;
    // Opens the page; `opened` runs on the main thread once the browser started and did not
    // fail at once (within a few seconds), never before this returns.
    virtual void open(const QUrl& url, Opened opened) = 0;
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
    // How long a started browser is watched for an exit that says it failed.
    static constexpr std::chrono::milliseconds standardWatch{2000};

    // `openWithDefault` opens the desktop's default browser where xdg-open is not on PATH.
    explicit LinuxBrowserLauncher(std::vector<Candidate> candidates = standardCandidates(),
                                  std::function<bool(const QUrl&)> openWithDefault = {},
                                  std::chrono::milliseconds watch = standardWatch);
    void open(const QUrl& url, Opened opened) override;
    void openWithDefault(const QUrl& url) override;

  private:
    std::vector<Candidate> candidates_;
    std::function<bool(const QUrl&)> openWithDefault_;
    std::chrono::milliseconds watch_;
};

}  // namespace sonorvale::student
