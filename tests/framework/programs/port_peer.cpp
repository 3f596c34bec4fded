// A process with one RTC::TimedString InPort "in" and no manager, for tests
// that need a data port on the far side of a real connection.
//
// Prints "IOR <port reference>" once ready, then "read <octets> <digest>" for
// every sample it reads. Runs until killed.
// The data types first: the port templates need their Any operators.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/InPort.h>
// clang-format on

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

// Helper programs get no include path into the framework sources.
#include "SampleProgram.h"
#include "orb/OrbRuntime.h"

int main() {
  RTC::detail::OrbRuntime::instance().init({"-ORBendPoint", "giop:tcp:127.0.0.1:"});
  RTC::TimedString sample;
  RTC::InPort<RTC::TimedString> in("in", sample);
  in.setOwner(RTC::RTObject::_nil(), "Peer0");
  CORBA::String_var ior =
      RTC::detail::OrbRuntime::instance().orb()->object_to_string(in.getPortRef());
  std::cout << "IOR " << ior.in() << std::endl;
  for (;;) {
    if (!in.read()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const std::size_t length = std::strlen(sample.data.in());
    std::cout << "read " << length << " " << sample_program::digest(sample.data.in(), length)
              << std::endl;
  }
}
