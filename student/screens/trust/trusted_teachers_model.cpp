/*
 * Changes go through the store, not through `entries`: commitRename() and remove() write to the
 * store by key, then reload() reads the list back and fires onChanged so that the view redraws.
 * startRename() and cancelRename() touch only the editing state and fire the same callback.
 */
#include "student/screens/trust/trusted_teachers_model.hpp"

#include <QDateTime>
#include <algorithm>

namespace sonorvale::student {

TrustedTeachersModel::TrustedTeachersModel(std::filesystem::path store, ConfirmRemoval confirm)
    : store_(std::move(store)), confirm_(std::move(confirm)) {}

void TrustedTeachersModel::reload() {
    entries = TrustedTeachers::loadEntries(store_);
    // Turns the order of the store round: A, B, C becomes C, B, A.
    std::reverse(entries.begin(), entries.end());
    changed();
}

void TrustedTeachersModel::startRename(const TrustedTeacher& entry) {
    editingName = entry.Name;
    editingKey = entry.Key;
    changed();
}

void TrustedTeachersModel::cancelRename() {
    editingKey.reset();
    changed();
}

void TrustedTeachersModel::commitRename() {
    if (!editingKey) return;
    (void)TrustedTeachers::rename(*editingKey, editingName, store_);
    // Cleared before reload(), whose onChanged would otherwise draw the rename field again.
    editingKey.reset();
    reload();
}

void TrustedTeachersModel::remove(const TrustedTeacher& entry) {
    const std::string title = "确定不再信任“" + entry.Name + "”吗？";
    const std::string warning =
        isCurrent(entry) ? "这是当前连接的教师机，删除后会立即断开，需重新配对才能接收同屏。"
                         : std::string();
    // Without a confirm callback nothing is removed.
    if (!confirm_ || !confirm_(title, warning)) return;
    (void)TrustedTeachers::remove(entry.Key, store_);
    // A rename open on another entry goes on.
    if (editingKey == entry.Key) editingKey.reset();
    reload();
    if (onRemoved) onRemoved();
}

std::string TrustedTeachersModel::note() const {
    return adminLocked ? "本机由管理员在 config.json 中指定可信教师机，下面的配对名单不生效。"
                       : "老师在教师端点“发起配对”并由你输入验证码后，教师机会加入这里。最多记住 "
                         "8 台。";
}

bool TrustedTeachersModel::isCurrent(const TrustedTeacher& entry) const {
    return currentKey && *currentKey == entry.Key;
}

std::string TrustedTeachersModel::detailLine(const TrustedTeacher& entry) {
    std::string line = "识别码 " + TrustedTeachers::pairingCode(entry.Key);
    if (entry.AddedAt) {
        const auto seconds = entry.AddedAt->time_since_epoch().count();
        // The stored instant is UTC, the day shown is local: 20:00 UTC at UTC+8 gives the next
        // day's date.
        line += " · 添加于 " + QDateTime::fromSecsSinceEpoch(seconds)
                                   .toLocalTime()
                                   .toString(QStringLiteral("yyyy-MM-dd"))
                                   .toStdString();
    }
    return line;
}

void TrustedTeachersModel::changed() const {
    if (onChanged) onChanged();
}

}  // namespace sonorvale::student
