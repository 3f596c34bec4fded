/*
 * Turns the log lines of a failed ORB start into one readable cause plus a culprit, then traces
 * the culprit back to the setting it came from. The lines are searched in order for known omniORB
 * phrases. An endpoint named there is tried again with a socket opened here, because errno tells
 * more than the log does. Without a known phrase, the last error line, a trial of the configured
 * TCP endpoints and finally the exception name serve as the cause. Finding the setting depends on
 * the culprit being spelled as orbArguments() spells it.
 */
#include "orb/OrbStartFailure.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "orb/OrbArguments.h"
#include "util/Settings.h"

namespace RTC {
namespace detail {

namespace {

const char kEndpointFailure[] = "Unable to create an endpoint of this description: ";
const char kInitFailure[] = "ORB_init failed: ";

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Strips the optional prefixes in the order they stand: program name, a number in parentheses,
// time stamp, "Error: ". For example, "omniORB: (0) Error: bad value" becomes "bad value".
std::string orbMessageText(const std::string& line) {
  std::string text = trimmed(line);
  const std::string program = "omniORB: ";
  if (text.compare(0, program.size(), program) == 0) text.erase(0, program.size());
  if (!text.empty() && text[0] == '(') {
    const std::size_t close = text.find(") ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    const std::size_t end = text.find(": ");  // the time stamp holds no ": "
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  const std::string error = "Error: ";
  if (text.compare(0, error.size(), error) == 0) text.erase(0, error.size());
  return text;
}

namespace {

// Returns an empty string both when the marker is missing and when nothing follows it; callers
// take either as no match.
std::string afterMarker(const std::string& text, const char* marker) {
  const std::size_t at = text.find(marker);
  return at == std::string::npos ? std::string() : trimmed(text.substr(at + std::strlen(marker)));
}

struct TcpAddress {
  std::string host;  // as written, IPv6 in brackets
  std::string port;
};

// Splits at the last colon, so the colons of an IPv6 host stay in the host: "giop:tcp:[::1]:2810"
// gives "[::1]" and "2810". With another scheme `rest` stays empty, no colon is found, and the
// result is false with `address` untouched.
bool parseTcpEndpoint(const std::string& endpoint, TcpAddress& address) {
  std::string rest;
  for (const char* scheme : {"giop:tcp:", "giop:ssl:"}) {
    const std::size_t length = std::strlen(scheme);
    if (endpoint.compare(0, length, scheme) == 0) rest = endpoint.substr(length);
  }
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return false;
  address.host = rest.substr(0, colon);
  address.port = rest.substr(colon + 1);
  return true;
}

// "giop:tcp::2810" has an empty host and reads "port 2810 of every interface".
std::string shown(const TcpAddress& address) {
  if (address.host.empty()) return "port " + address.port + " of every interface";
  return address.port.empty() ? address.host : address.host + ":" + address.port;
}

// Empty for 0.
std::string errorText(int error) {
  switch (error) {
    case 0:
      return std::string();
    case EADDRINUSE:
      return "address in use";
    case EADDRNOTAVAIL:
      return "no interface of this host has that address";
    case EACCES:
      return "permission denied";
    default:
      return std::strerror(error);
  }
}

// Why the address cannot be listened on, or empty when binding it works.
std::string tcpBindFailure(const TcpAddress& address) {
  std::string host = address.host;
  // The brackets belong to the endpoint syntax; getaddrinfo() expects the bare IPv6 address.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Port 0 lets the system pick a free port, so an endpoint without a port has just its host
  // tested.
  const std::string port = address.port.empty() ? "0" : address.port;
  // A null host together with AI_PASSIVE yields the wildcard address, matching an endpoint that
  // names no host.
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0 ||
      found == nullptr) {
    return "unknown host";
  }
  int error = 0;
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd < 0) {
    error = errno;
  } else {
    // Without SO_REUSEADDR, connections left in TIME_WAIT by an earlier process could make the
    // trial bind report a port in use.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // errno is saved at once, since close() and freeaddrinfo() below may change it.
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) error = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return errorText(error);
}

// Why a Unix socket cannot be made at `path`, or empty when it can.
std::string unixBindFailure(const std::string& path) {
  sockaddr_un address{};
  if (path.empty()) return std::string();  // the ORB picks a name
  // The terminating zero must fit as well, hence >= and the + 1 in the copy below.
  if (path.size() >= sizeof address.sun_path) return "path too long";
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return errorText(errno);
  int error = 0;
  // A successful bind creates the socket file, which has to be removed again or it would block the
  // next bind at this path. After a failed bind nothing is unlinked, so a file that was already
  // there survives.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    ::unlink(path.c_str());
  } else {
    error = errno;
  }
  ::close(fd);
  return errorText(error);
}

// `why` is omniORB's own explanation, used when our own bind works.
std::string endpointCause(const std::string& endpoint, const std::string& why) {
  const std::string unixScheme = "giop:unix:";
  TcpAddress address;
  std::string where = endpoint;
  std::string reason;
  if (parseTcpEndpoint(endpoint, address)) {
    where = shown(address);
    reason = tcpBindFailure(address);
  } else if (endpoint.compare(0, unixScheme.size(), unixScheme) == 0) {
    reason = unixBindFailure(endpoint.substr(unixScheme.size()));
  } else {
    reason = "unknown transport";
  }
  if (reason.empty()) reason = why.empty() ? "the ORB could not open it" : why;
  return "cannot listen on " + where + ": " + reason;
}

// What stands in `text` after the first `before` (from `from` on) up to the
// next `after`, or, with `after` empty, up to a blank or the line's end;
// `from` then points past it. False when `before` or `after` is missing or
// nothing stands between.
bool textBetween(const std::string& text, const std::string& before, const std::string& after,
                 std::size_t& from, std::string& found) {
  const std::size_t start = text.find(before, from);
  if (start == std::string::npos) return false;
  const std::size_t begin = start + before.size();
  std::size_t stop = after.empty() ? text.find_first_of(" \t\r\n", begin) : text.find(after, begin);
  if (stop == std::string::npos) {
    if (!after.empty()) return false;
    stop = text.size();
  }
  if (stop == begin) return false;
  found = text.substr(begin, stop - begin);
  from = stop + after.size();
  return true;
}

// Tries three known wordings of an ORB_init failure. The culprit is the option as the message
// spells it, or empty when no wording fits and the text is passed on whole.
OrbStartFailure optionFailure(const std::string& text) {
  std::string option;
  std::size_t from = 0;
  if (textBetween(text, "unknown option (", ")", from, option)) {
    return {"unknown ORB option " + option, option};
  }
  from = 0;
  if (textBetween(text, "Bad parameter (<missing>) for option ", "", from, option)) {
    return {"ORB option " + option + " needs a value", option};
  }
  from = 0;
  std::string value;
  // Both calls share `from`, so the second search starts where the first match ended. "Bad
  // parameter (x) for ORB configuration option giopMaxMsgSize, reason: too small" gives value "x",
  // option "giopMaxMsgSize" and leaves `from` at "too small".
  if (textBetween(text, "Bad parameter (", ") for ORB configuration option", from, value) &&
      textBetween(text, " ", ", reason: ", from, option)) {
    // When no newline follows, find() returns npos, and npos - from is still at least the
    // remaining length, so substr() runs to the end.
    std::string reason = text.substr(from, text.find('\n', from) - from);
    while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) {
      reason.pop_back();
    }
    return {"bad value " + value + " for ORB option " + option + ": " + reason, option};
  }
  return {"the ORB did not start: " + text, std::string()};
}

// The first ORB option of `orbArgs` that `text` names as a whole word.
std::string optionNamedIn(const std::string& text, const std::vector<std::string>& orbArgs) {
  for (const std::string& arg : orbArgs) {
    if (arg.compare(0, 4, "-ORB") != 0 || arg.size() == 4) continue;
    const std::string name = arg.substr(4);
    // Goes on past partial hits: "endPoint" inside "endPointPublish" is refused because the 'P'
    // after it continues the word, but a later whole word still counts.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      const bool startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
      const bool endsWord =
          end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
      if (startsWord && endsWord) return name;
    }
  }
  return std::string();
}

// Copies the one key into an empty property set, so that orbArguments() yields the endpoints of
// this setting alone, without those of corba.args. They come out in the spelling given to the ORB
// and can be compared directly with a culprit.
std::vector<std::string> endpointsOf(const coil::Properties& config, const char* key) {
  coil::Properties only;
  only.setProperty(key, config.getProperty(key));
  std::vector<std::string> endpoints;
  try {
    const std::vector<std::string> args = orbArguments(only);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "-ORBendPoint") endpoints.push_back(args[i + 1]);
    }
  } catch (const ConfigError&) {
    // Checked when the configuration was loaded.
  }
  return endpoints;
}

// Splits the way orbArguments() splits corba.args, so settingOf() compares against the same words.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> result;
  std::string word;
  while (in >> word) result.push_back(word);
  return result;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  for (const std::string& candidate : items) {
    if (candidate == item) return true;
  }
  return false;
}

}  // namespace

OrbStartFailure explainOrbStartFailure(const std::vector<std::string>& orbMessages,
                                       const std::vector<std::string>& orbArgs,
                                       const std::string& exceptionName) {
  std::string previous;
  std::string lastError;
  for (const std::string& line : orbMessages) {
    const std::string text = orbMessageText(line);
    const std::string endpoint = afterMarker(text, kEndpointFailure);
    // `previous` is the last non-empty message before this line; endpointCause() quotes it when
    // its own trial finds nothing wrong.
    if (!endpoint.empty()) return {endpointCause(endpoint, previous), endpoint};
    const std::string init = afterMarker(text, kInitFailure);
    if (!init.empty()) return optionFailure(init);
    if (!text.empty()) {
      previous = text;
      // The raw line is searched because orbMessageText() has already removed a leading "Error: "
      // from `text`.
      if (trimmed(line).find("Error: ") != std::string::npos) lastError = text;
    }
  }
  if (!lastError.empty()) {
    return {"the ORB did not start: " + lastError, optionNamedIn(lastError, orbArgs)};
  }
  // No message explained the failure, so the TCP endpoints among the options are tried in turn,
  // and the first that cannot be bound is named as the cause.
  for (std::size_t i = 0; i + 1 < orbArgs.size(); ++i) {
    TcpAddress address;
    if (orbArgs[i] != "-ORBendPoint" || !parseTcpEndpoint(orbArgs[i + 1], address)) continue;
    const std::string reason = tcpBindFailure(address);
    if (!reason.empty())
      return {"cannot listen on " + shown(address) + ": " + reason, orbArgs[i + 1]};
  }
  return {"the ORB did not start (CORBA::" + exceptionName + ")", std::string()};
}

// An endpoint culprit is looked up in corba.endpoints, then corba.endpoint, then corba.args, and
// the first holding it is named. An option can come from corba.args alone; what is not found there
// is put down to the omniORB configuration.
std::string settingOf(const OrbStartFailure& failure, const coil::Properties& config) {
  if (failure.culprit.empty()) return std::string();
  const std::vector<std::string> userArgs = words(config.getProperty("corba.args"));
  if (failure.culprit.compare(0, 5, "giop:") == 0) {
    for (const char* key : {"corba.endpoints", "corba.endpoint"}) {
      if (contains(endpointsOf(config, key), failure.culprit)) return key;
    }
    return contains(userArgs, failure.culprit) ? "corba.args" : "omniORB configuration";
  }
  std::string option = failure.culprit;
  // optionNamedIn() returns the bare name, such as "endPoint", while corba.args holds
  // "-ORBendPoint"; without the prefix the two would not match.
  if (option.compare(0, 4, "-ORB") != 0) option = "-ORB" + option;
  return contains(userArgs, option) ? "corba.args" : "omniORB configuration";
}

std::string describeOrbStartFailure(const OrbStartFailure& failure,
                                    const coil::Properties& config) {
  const std::string setting = settingOf(failure, config);
  return setting.empty() ? failure.cause : failure.cause + " (" + setting + ")";
}

}  // namespace detail
}  // namespace RTC
