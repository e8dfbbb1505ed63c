#pragma once
// The shape every authenticated or signed text shares: a prefix naming its role and
// version, then the fields, all joined by "|" with no escaping.

#include <initializer_list>
#include <string>
#include <string_view>

namespace sonorvale::AuthText {

// join("teacher", {"n"}) is "teacher|n"; empty fields still get their separator.
std::string join(std::string_view prefix, std::initializer_list<std::string_view> fields);

}  // namespace sonorvale::AuthText
