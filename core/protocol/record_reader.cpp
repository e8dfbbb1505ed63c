/*
 * Reads a record's fields one after another without a check after each. Every accessor passes its
 * result through keep, which stores the first failure in error_, and finish reports it at the end.
 * The reader holds a reference to the JSON object, which must outlive it.
 */
#include "core/protocol/record_reader.hpp"

namespace sonorvale {

RecordReader::RecordReader(const Json& object, std::string_view recordName)
    : object_(object), recordName_(recordName) {
    // Set before any field is read, so this message wins over later field errors.
    if (!object_.is_object()) error_ = "无法读取 " + recordName_ + "：数据不是 JSON 对象。";
}

// T is itself a std::optional for the optional accessors, so an absent optional field is a success
// holding nullopt, not a failure.
template <class T>
T RecordReader::keep(JsonFields::Field<T> field) {
    if (field) return std::move(*field);
    if (!error_) error_ = "无法读取 " + recordName_ + "：" + field.error();
    // The placeholder lets the caller finish building the record; finish then returns the error in
    // its place.
    return T{};
}

std::string RecordReader::requireString(std::string_view key) {
    return keep(JsonFields::requireString(object_, key));
}
std::optional<std::string> RecordReader::optionalString(std::string_view key) {
    return keep(JsonFields::optionalString(object_, key));
}
std::int64_t RecordReader::requireInt64(std::string_view key) {
    return keep(JsonFields::requireInt64(object_, key));
}
std::optional<std::int64_t> RecordReader::optionalInt64(std::string_view key) {
    return keep(JsonFields::optionalInt64(object_, key));
}
bool RecordReader::requireBool(std::string_view key) {
    return keep(JsonFields::requireBool(object_, key));
}
std::optional<bool> RecordReader::optionalBool(std::string_view key) {
    return keep(JsonFields::optionalBool(object_, key));
}
double RecordReader::requireDouble(std::string_view key) {
    return keep(JsonFields::requireDouble(object_, key));
}
std::optional<std::vector<std::string>> RecordReader::optionalStringArray(std::string_view key) {
    return keep(JsonFields::optionalStringArray(object_, key));
}

}  // namespace sonorvale
