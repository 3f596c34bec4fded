// A test component with an InPort<TimedString> "in". In onExecute it reads
// what has arrived (at most sample_receiver.reads_per_cycle samples when
// that key is set, e.g. with -o) and prints one line per sample:
//   read seq=N len=L hash=H t1=NS
// (seq is tm.sec; t1 is just after read(), on the monotonic clock).
// The data type stubs come before the port headers, as the real framework needs.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include "SampleProgram.h"
// clang-format on
#include <rtm/InPort.h>

#include <climits>
#include <cstring>
#include <iostream>
#include <string>

namespace {

class SampleReceiver : public sample_program::ReportingComponent {
 public:
  explicit SampleReceiver(RTC::Manager* manager)
      : sample_program::ReportingComponent(manager), m_in("in", m_sample) {}

  RTC::ReturnCode_t onInitialize() override {
    addInPort("in", m_in);
    const std::string limit =
        RTC::Manager::instance().getConfig().getProperty("sample_receiver.reads_per_cycle");
    if (!limit.empty()) m_readsPerCycle = std::stoi(limit);
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    for (int i = 0; i < m_readsPerCycle && m_in.isNew(); ++i) {
      if (!m_in.read()) break;
      const long long t1 = sample_program::monotonicNanoseconds();
      const char* data = m_sample.data;
      const std::size_t length = std::strlen(data);
      std::cout << "read seq=" << m_sample.tm.sec << " len=" << length << " hash=" << std::hex
                << sample_program::digest(data, length) << std::dec << " t1=" << t1 << std::endl;
    }
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedString m_sample;
  RTC::InPort<RTC::TimedString> m_in;
  int m_readsPerCycle = INT_MAX;
};

}  // namespace

int main(int argc, char** argv) {
  return sample_program::runComponent<SampleReceiver>(argc, argv, "SampleReceiver",
                                                      "Prints a digest of each TimedString sample");
}
