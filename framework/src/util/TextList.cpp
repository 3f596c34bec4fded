/*
 * Trims configuration text and cuts it into lists; splitTrimmed passes each part through
 * trimBlanks before testing it for emptiness, so blank parts vanish too.
 */
#include "util/TextList.h"

#include <sstream>

namespace RTC {
namespace detail {

std::string trimBlanks(const std::string& text) {
  const char* const blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  // " a b " has first 1 and last 3, giving length 3: "a b".
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> splitTrimmed(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    part = trimBlanks(part);
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace detail
}  // namespace RTC
