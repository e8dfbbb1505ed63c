/*
 * Answers which teachers are trusted from an in-memory copy of the store. File and folder signals,
 * like a direct reload(), renew the watches first and then replace the whole list, so the lookups
 * reflect the last read.
 */
#include "student/app/trusted_teacher_list.hpp"

#include <algorithm>

#include "student/platform/qt_strings.hpp"

namespace sonorvale::student {

TrustedTeacherList::TrustedTeacherList(std::filesystem::path file) : file_(std::move(file)) {
    // The store is replaced by a rename, which ends a watch on the old file: both signals
    // re-arm the watch before reading, so no change between them is missed.
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &watcher_, [this] { reload(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_,
                     [this] { reload(); });
    reload();
}

std::vector<std::string> TrustedTeacherList::keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.Key);
    return keys;
}

// Gives the first entry with this key; an unlisted key gives nullopt.
std::optional<std::string> TrustedTeacherList::name(const std::string& key) const {
    auto found = std::ranges::find(entries_, key, &TrustedTeacher::Key);
    if (found == entries_.end()) return std::nullopt;
    return found->Name;
}

void TrustedTeacherList::reload() {
    watch();
    entries_ = TrustedTeachers::loadEntries(file_);
}

void TrustedTeacherList::watch() {
    std::error_code error;
    std::filesystem::path folder = file_.parent_path();
    // Climbs to the nearest existing folder: for /a/b/store with /a/b missing it watches /a, and
    // the signal for creating b brings the watch down to /a/b. The root is its own parent, so the
    // climb stops there.
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    QStringList wanted{qs(folder)};
    if (std::filesystem::exists(file_, error)) wanted.push_back(qs(file_));
    QStringList stale = watcher_.files() + watcher_.directories();
    for (const QString& path : wanted) stale.removeAll(path);
    if (!stale.isEmpty()) watcher_.removePaths(stale);
    for (const QString& path : wanted) {
        // A path still watched is left alone; one the watcher dropped when its file was replaced
        // is added again.
        if (!watcher_.files().contains(path) && !watcher_.directories().contains(path)) {
            watcher_.addPath(path);
        }
    }
}

}  // namespace sonorvale::student
