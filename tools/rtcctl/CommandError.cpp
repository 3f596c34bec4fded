/*
 * Names a CORBA system exception, adding the minor code's text when there is one.
 */
#include "rtcctl/CommandError.h"

namespace rtcctl {

std::string describe(const CORBA::SystemException& error) {
  std::string text = error._name();
  if (const char* minor = error.NP_minorString()) text += std::string(" (") + minor + ")";
  return text;
}

}  // namespace rtcctl
