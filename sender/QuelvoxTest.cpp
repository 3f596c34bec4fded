#include "QuelvoxTest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

const int kPauseAfterSendMs = 3000;
const int kZeroCodePauseMs = 10;
// At end of input: keeps an execution context that calls onExecute again
// at once from spinning.
const int kIdlePauseMs = 100;
// How often a pause asks whether the component is stopping.
const int kStopCheckIntervalMs = 100;

// Turns every CR LF pair into one line feed, as text-mode reading does.
void joinCrLf(std::string& text) {
  std::string::size_type out = 0;
  for (std::string::size_type in = 0; in < text.size(); ++in) {
    if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
    text[out++] = text[in];
  }
  text.resize(out);
}

}  // namespace

QuelvoxTest::QuelvoxTest(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_sample(), m_outPort("outSpeakData", m_sample) {}

QuelvoxTest::~QuelvoxTest() {}

RTC::ReturnCode_t QuelvoxTest::onInitialize() {
  addOutPort("outSpeakData", m_outPort);

  FILE* textFile = std::fopen("sendtext.xml", "r");
  if (textFile == nullptr) {
    std::cout << "senddata.xml read error." << std::endl;
  }
  m_sendText.clear();
  if (textFile != nullptr) {
    char piece[1024];
    while (std::fgets(piece, sizeof piece, textFile) != nullptr) {
      m_sendText.append(piece, std::strlen(piece));
    }
    std::fclose(textFile);
    // A pair can straddle two pieces, so the whole text is joined at once.
    joinCrLf(m_sendText);
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t QuelvoxTest::onFinalize() { return RTC::RTC_OK; }

RTC::ReturnCode_t QuelvoxTest::onActivated(RTC::UniqueId /*ec_id*/) {
  std::cout << "QuelvoxTest Start" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t QuelvoxTest::onDeactivated(RTC::UniqueId /*ec_id*/) {
  std::cout << "QuelvoxTest Stop" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t QuelvoxTest::onExecute(RTC::UniqueId /*ec_id*/) {
  if (m_keyboard.inputEnded()) {
    pause(kIdlePauseMs);
    return RTC::RTC_OK;
  }
  std::cout << "HIT ANY KEY" << std::endl;
  if (!waitForKey()) return RTC::RTC_OK;

  m_sample.data = CORBA::string_dup(m_sendText.c_str());
  m_outPort.write();
  std::cout << "send data" << std::endl;
  pause(kPauseAfterSendMs);
  return RTC::RTC_OK;
}

bool QuelvoxTest::waitForKey() {
  const auto keepWaiting = [this] { return isRunning(); };
  unsigned char code = 0;
  Keyboard::Result result = m_keyboard.readKey(code, keepWaiting);
  // Code 0 is the first half of a two-code key: the next code ends the wait.
  while (result == Keyboard::Result::Key && code == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kZeroCodePauseMs));
    result = m_keyboard.readKey(code, keepWaiting);
  }
  return result == Keyboard::Result::Key;
}

void QuelvoxTest::pause(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (isRunning()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        left, std::chrono::milliseconds(kStopCheckIntervalMs)));
  }
}

bool QuelvoxTest::isRunning() {
  RTC::ExecutionContext_var context = getExecutionContext(0);
  if (CORBA::is_nil(context)) return false;
  try {
    return context->is_running();
  } catch (const CORBA::Exception&) {
    // The context is being torn down.
    return false;
  }
}
