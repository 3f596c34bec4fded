/*
 * Turns a slash-separated path into a NamePath and writes one back as text. parseNamePath cuts the
 * text at each '/', gives the first element to parseServer for host and port, and splits the
 * others into id and kind, taking a port name off the last one. Malformed input throws
 * std::invalid_argument. The formatting methods build on each other, from server() through
 * componentText() to text(), and write the server port even when the input left it out.
 */
#include "rtcctl/NamePath.h"

#include <stdexcept>

namespace rtcctl {

namespace {

// Splits the first path element "HOST[:PORT]" ("[v6addr]:PORT" too).
void parseServer(const std::string& element, NamePath& path) {
  std::string::size_type colon = std::string::npos;
  // Colons inside the brackets belong to the address, so only one right after ']' starts the port:
  // "[::1]:2810" gives host "[::1]", brackets kept, and port 2810.
  if (element.front() == '[') {
    const auto close = element.find(']');
    if (close == std::string::npos)
      throw std::invalid_argument("unclosed '[' in name server '" + element + "'");
    if (close + 1 < element.size()) {
      if (element[close + 1] != ':')
        throw std::invalid_argument("bad name server '" + element + "'");
      colon = close + 1;
    }
  } else {
    colon = element.find(':');
  }
  path.host = element.substr(0, colon);
  // An empty host would make isRoot() true, so ":2809" must not pass as a server.
  if (path.host.empty()) throw std::invalid_argument("empty host in '" + element + "'");
  if (colon == std::string::npos) return;

  const std::string digits = element.substr(colon + 1);
  long port = 0;
  bool valid = !digits.empty() && digits.size() <= 5;
  for (char c : digits) {
    if (c < '0' || c > '9') valid = false;
    port = port * 10 + (c - '0');
  }
  // Five digits can still be out of range: "70000" gets this far and is rejected here, as is "0".
  if (!valid || port < 1 || port > 65535)
    throw std::invalid_argument("bad name server port '" + digits + "' in '" + element + "'");
  path.port = static_cast<int>(port);
}

}  // namespace

NameElement splitNameElement(const std::string& text) {
  // Cutting at the last dot lets an id contain dots: "a.b.rtc" becomes id "a.b" and kind "rtc".
  const auto dot = text.rfind('.');
  if (dot == std::string::npos) return NameElement{text, ""};
  return NameElement{text.substr(0, dot), text.substr(dot + 1)};
}

std::string formatNameElement(const NameElement& element) {
  return element.kind.empty() ? element.id : element.id + "." + element.kind;
}

std::string NamePath::server() const { return host + ":" + std::to_string(port); }

std::string NamePath::componentText() const {
  if (isRoot()) return "/";
  std::string text = "/" + server();
  for (const NameElement& element : elements) text += "/" + formatNameElement(element);
  return text;
}

std::string NamePath::text() const {
  return portName.empty() ? componentText() : componentText() + ":" + portName;
}

NamePath parseNamePath(const std::string& text) {
  if (text.empty() || text.front() != '/')
    throw std::invalid_argument("path '" + text + "' does not start with '/'");

  std::vector<std::string> parts;
  std::string::size_type start = 1;
  // The "<=" yields an empty last part after a trailing '/', and for "/" alone. Dropping one such
  // part leaves "/" with no parts, the root, while "//" still has an empty part and is refused.
  while (start <= text.size()) {
    auto slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  // One trailing '/' names the same directory ("/host/ctx.host_cxt/").
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  for (const std::string& part : parts)
    if (part.empty()) throw std::invalid_argument("empty element in path '" + text + "'");

  NamePath path;
  if (parts.empty()) return path;
  parseServer(parts.front(), path);

  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string part = parts[i];
    const bool last = i + 1 == parts.size();
    const auto colon = part.find(':');
    if (last && colon != std::string::npos) {
      path.portName = part.substr(colon + 1);
      part.erase(colon);
      if (path.portName.empty())
        throw std::invalid_argument("empty port name in path '" + text + "'");
      // For ":in" the part becomes empty only after the port name is cut off, so the earlier check
      // for empty parts cannot catch it.
      if (part.empty()) throw std::invalid_argument("empty element in path '" + text + "'");
    }
    path.elements.push_back(splitNameElement(part));
  }
  return path;
}

}  // namespace rtcctl
