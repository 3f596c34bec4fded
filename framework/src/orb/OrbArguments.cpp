/*
 * Builds the list of option words for the ORB from three sources in a fixed order: the two
 * endpoint settings, the built-in defaults, and the free words of corba.args.
 */
#include "orb/OrbArguments.h"

#include <sstream>

#include "util/Settings.h"
#include "util/TextList.h"

namespace RTC {
namespace detail {

const std::vector<std::string>& orbDefaultOptions() {
  // omniORB's 2 MB message limit silently drops long samples, and a
  // non-UTF-8 native code set mangles text in other languages.
  static const std::vector<std::string> options = {"-ORBgiopMaxMsgSize", "268435456",
                                                   "-ORBnativeCharCodeSet", "UTF-8"};
  return options;
}

std::vector<std::string> orbArguments(const coil::Properties& config) {
  std::vector<std::string> args;
  for (const char* key : {"corba.endpoints", "corba.endpoint"}) {
    for (const std::string& entry : splitTrimmed(config.getProperty(key), ',')) {
      std::string endpoint = entry;
      // An entry with a "giop:" prefix passes through as written; another one such as
      // "myhost:2810" is split and becomes "giop:tcp:myhost:2810".
      if (entry.compare(0, 5, "giop:") != 0) {
        const HostPort address = splitHostPort(entry, key);
        endpoint = "giop:tcp:" + address.host + ":" + address.port;
      }
      args.push_back("-ORBendPoint");
      args.push_back(endpoint);
    }
  }
  const std::vector<std::string>& defaults = orbDefaultOptions();
  args.insert(args.end(), defaults.begin(), defaults.end());
  // These words come last, after the defaults. Quotes have no meaning here, so a value containing
  // a blank becomes two words.
  std::istringstream extra(config.getProperty("corba.args"));
  std::string word;
  while (extra >> word) args.push_back(word);
  return args;
}

}  // namespace detail
}  // namespace RTC
