// The component profile of the suite's own probe components, which build on
// our layer and on the real framework alike.
#ifndef QUELVOX_TESTS_INTEROP_PROBEPROFILE_H
#define QUELVOX_TESTS_INTEROP_PROBEPROFILE_H

#include <coil/Properties.h>

#include <string>

/// A periodic data-flow component of type `type`, one instance at most.
inline coil::Properties probeProfile(const std::string& type, const char* description) {
  const char* table[] = {"implementation_id",
                         type.c_str(),
                         "type_name",
                         type.c_str(),
                         "description",
                         description,
                         "version",
                         "1.0.0",
                         "vendor",
                         "quelvox",
                         "category",
                         "test",
                         "activity_type",
                         "PERIODIC",
                         "kind",
                         "DataFlowComponent",
                         "max_instance",
                         "1",
                         "language",
                         "C++",
                         "lang_type",
                         "compile",
                         ""};
  return coil::Properties(table);
}

#endif
