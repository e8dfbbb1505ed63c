#pragma once
// The trusted-teachers window's state and actions over the per-user store: the entries
// newest first, the entry being renamed and its new name, and removal after the student
// confirmed it. The model keeps no copy of the store beyond `entries`, read again after every
// change. Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config/trusted_teachers.hpp"

namespace sonorvale::student {

class TrustedTeachersModel {
  public:
    // The question before a removal: the title and, for the connected teacher, a warning
    // (empty otherwise). True when the student chose "删除".
    using ConfirmRemoval =
        std::function<bool(const std::string& title, const std::string& warning)>;

    TrustedTeachersModel(std::filesystem::path store, ConfirmRemoval confirm);

    std::vector<TrustedTeacher> entries;  // newest first
    bool adminLocked = false;
    std::optional<std::string> editingKey;
    std::string editingName;
    std::optional<std::string> currentKey;
    std::function<void()> onRemoved;
    // Called after every change the view has to show.
    std::function<void()> onChanged;

    void reload();
    void startRename(const TrustedTeacher& entry);
    void cancelRename();
    // Stores the typed name (the store keeps the old one for a blank name).
    void commitRename();
    // Asks, then removes the entry and tells `onRemoved`.
    void remove(const TrustedTeacher& entry);

    // The note above the list, for the administrator's lock or the pairing list.
    std::string note() const;
    bool isCurrent(const TrustedTeacher& entry) const;
    // "识别码 XXXX-XXXX-XXXX", with " · 添加于 yyyy-MM-dd" (local date) when it has a date.
    static std::string detailLine(const TrustedTeacher& entry);

  private:
    void changed() const;

    std::filesystem::path store_;
    ConfirmRemoval confirm_;
};

}  // namespace sonorvale::student
