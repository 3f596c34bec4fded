// What a program's --help says about the program itself, ahead of the
// framework's options. A program may define programSummary() in one of its
// own source files (not in a static library: nothing refers to it strongly);
// without it the help text begins with the framework's generic description.
#ifndef RTM_DETAIL_PROGRAMSUMMARY_H
#define RTM_DETAIL_PROGRAMSUMMARY_H

namespace RTC {
namespace detail {

/// Whole lines, each ending in '\n', of at most 79 characters.
const char* programSummary() __attribute__((weak));

}  // namespace detail
}  // namespace RTC

#endif
