// Fresh connector ids.
#ifndef FRAMEWORK_UTIL_UUID_H
#define FRAMEWORK_UTIL_UUID_H

#include <string>

namespace RTC {
namespace detail {

/// A random (version 4) UUID in its 36-character text form. Thread-safe.
std::string makeUuid();

}  // namespace detail
}  // namespace RTC

#endif
