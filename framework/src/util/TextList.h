// Small text helpers for configuration values. Pure functions; thread-safe.
#ifndef FRAMEWORK_UTIL_TEXTLIST_H
#define FRAMEWORK_UTIL_TEXTLIST_H

#include <string>
#include <vector>

namespace RTC {
namespace detail {

/// `text` without leading and trailing blanks (space, tab, CR, LF, FF, VT).
std::string trimBlanks(const std::string& text);

/// The parts of `text` between `separator`s, each trimmed; empty parts are
/// dropped ("a, ,b" -> {"a", "b"}).
std::vector<std::string> splitTrimmed(const std::string& text, char separator);

}  // namespace detail
}  // namespace RTC

#endif
