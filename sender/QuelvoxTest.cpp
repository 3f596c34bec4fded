#include "QuelvoxTest.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

namespace {

const std::chrono::milliseconds kPauseAfterSend(3000);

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
    : QuelvoxTest(manager, [] { return std::chrono::steady_clock::now(); }) {}

QuelvoxTest::QuelvoxTest(RTC::Manager* manager, Clock clock)
    : RTC::DataFlowComponentBase(manager),
      m_sample(),
      m_outPort("outSpeakData", m_sample),
      m_clock(std::move(clock)),
      m_nextSend(m_clock()) {}

QuelvoxTest::~QuelvoxTest() {}

RTC::ReturnCode_t QuelvoxTest::onInitialize() {
  addOutPort("outSpeakData", m_outPort);

  m_sendText.clear();
  FILE* textFile = std::fopen("sendtext.xml", "r");
  bool readable = textFile != nullptr;
  if (textFile != nullptr) {
    char piece[1024];
    while (std::fgets(piece, sizeof piece, textFile) != nullptr) {
      m_sendText.append(piece, std::strlen(piece));
    }
    // Opened but not readable at all (a directory): as if it could not be
    // opened. A failure part-way keeps what was read.
    readable = !(std::ferror(textFile) != 0 && m_sendText.empty());
    std::fclose(textFile);
    // A pair can straddle two pieces, so the whole text is joined at once.
    joinCrLf(m_sendText);
  }
  if (!readable) std::cout << "senddata.xml read error." << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t QuelvoxTest::onFinalize() { return RTC::RTC_OK; }

RTC::ReturnCode_t QuelvoxTest::onActivated(RTC::UniqueId /*ec_id*/) {
  std::cout << "QuelvoxTest Start" << std::endl;
  m_keyboard.enterKeyMode();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t QuelvoxTest::onDeactivated(RTC::UniqueId /*ec_id*/) {
  m_keyboard.leaveKeyMode();
  // A wait cut short by deactivation is over; the next one prompts again.
  m_prompted = false;
  std::cout << "QuelvoxTest Stop" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t QuelvoxTest::onExecute(RTC::UniqueId /*ec_id*/) {
  if (m_keyboard.inputEnded() || m_clock() < m_nextSend) return RTC::RTC_OK;
  if (!m_prompted) {
    std::cout << "HIT ANY KEY" << std::endl;
    m_prompted = true;
  }
  if (!takeKey()) return RTC::RTC_OK;
  m_prompted = false;

  m_sample.data = CORBA::string_dup(m_sendText.c_str());
  m_outPort.write();
  std::cout << "send data" << std::endl;
  m_nextSend = m_clock() + kPauseAfterSend;
  return RTC::RTC_OK;
}

bool QuelvoxTest::takeKey() {
  unsigned char code = 0;
  Keyboard::Result result = m_keyboard.takeKey(code);
  // Code 0 is the first half of a two-code key: the next code ends the wait.
  while (result == Keyboard::Result::Key && code == 0) result = m_keyboard.takeKey(code);
  return result == Keyboard::Result::Key;
}
