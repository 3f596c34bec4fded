// A test component with an OutPort<TimedString> "out". It reads commands,
// one per line, from standard input and runs them in onExecute:
//   write SIZE [COUNT]   writes COUNT (default 1) samples of SIZE octets of
//                        UTF-8 text, back to back in one period
// and prints one line per write:
//   write seq=N len=L hash=H ok=0|1 t0=NS dt=NS
// (seq is also tm.sec; t0 is just before write(), dt the time write() took).
// The data type stubs come before the port headers, as the real framework needs.
// clang-format off
#include <rtm/idl/BasicDataTypeSkel.h>
#include "SampleProgram.h"
// clang-format on
#include <rtm/OutPort.h>

#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct WriteCommand {
  std::size_t size;
  int count;
};

// Commands read by the input thread and taken by onExecute.
class CommandQueue {
 public:
  void push(const WriteCommand& command) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.push_back(command);
  }
  bool pop(WriteCommand& command) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_commands.empty()) return false;
    command = m_commands.front();
    m_commands.pop_front();
    return true;
  }

 private:
  std::mutex m_mutex;
  std::deque<WriteCommand> m_commands;
};

CommandQueue& commands() {
  static CommandQueue queue;
  return queue;
}

// SIZE octets of valid UTF-8: "あ" (3 octets) and "é" (2 octets) repeated,
// ASCII to fill the rest, and the sequence number mixed into the first
// octets so that samples of one size differ.
std::string sampleText(std::size_t size, unsigned seq) {
  static const char pattern[] = "\xe3\x81\x82\xc3\xa9xyz";  // あéxyz, 8 octets
  std::string text;
  text.reserve(size);
  const std::string prefix = std::to_string(seq) + ":";
  text.append(prefix, 0, size);
  while (text.size() + 8 <= size) text.append(pattern, 8);
  text.append(size - text.size(), '.');
  return text;
}

class SampleSender : public sample_program::ReportingComponent {
 public:
  explicit SampleSender(RTC::Manager* manager)
      : sample_program::ReportingComponent(manager), m_out("out", m_sample) {}

  RTC::ReturnCode_t onInitialize() override {
    addOutPort("out", m_out);
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    WriteCommand command;
    if (!commands().pop(command)) return RTC::RTC_OK;
    for (int i = 0; i < command.count; ++i) {
      const unsigned seq = m_next++;
      const std::string text = sampleText(command.size, seq);
      m_sample.tm.sec = seq;
      m_sample.tm.nsec = 0;
      m_sample.data = CORBA::string_dup(text.c_str());
      const long long t0 = sample_program::monotonicNanoseconds();
      const bool ok = m_out.write();
      const long long dt = sample_program::monotonicNanoseconds() - t0;
      std::cout << "write seq=" << seq << " len=" << text.size() << " hash=" << std::hex
                << sample_program::digest(text.data(), text.size()) << std::dec << " ok=" << ok
                << " t0=" << t0 << " dt=" << dt << std::endl;
    }
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedString m_sample;
  RTC::OutPort<RTC::TimedString> m_out;
  unsigned m_next = 0;
};

void readCommands() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb;
    WriteCommand command{0, 1};
    words >> verb >> command.size;
    if (verb != "write" || !words) {
      std::cerr << "unknown command: " << line << std::endl;
      continue;
    }
    if (!(words >> command.count)) command.count = 1;
    commands().push(command);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::thread(readCommands).detach();
  return sample_program::runComponent<SampleSender>(argc, argv, "SampleSender",
                                                    "Writes TimedString samples on command");
}
