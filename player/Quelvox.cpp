#include "Quelvox.h"

#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <utility>

#include "SoundOutput.h"
#include "SpeechPacket.h"

namespace {

const std::int32_t initialScratchSize = 8096;
// Spare room when the scratch array has to grow.
const std::int32_t scratchSpare = 16;

// The process's sound output, cut off as soon as `keepPlaying` says no.
class StoppableSound : public SoundOutput {
 public:
  StoppableSound(SoundOutput& output, KeepPlaying keepPlaying)
      : m_output(output), m_keepPlaying(std::move(keepPlaying)) {}
  void play(const char* image, std::uint32_t length) override {
    m_output.playWhile(image, length, m_keepPlaying);
  }

 private:
  SoundOutput& m_output;
  KeepPlaying m_keepPlaying;
};

}  // namespace

Quelvox::Quelvox(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_sample(),
      m_inPort("inSpeakData", m_sample),
      m_scratch(new char[initialScratchSize]),
      m_scratchSize(initialScratchSize),
      m_codec() {}

Quelvox::~Quelvox() { delete[] m_scratch; }

RTC::ReturnCode_t Quelvox::onInitialize() {
  addInPort("inSpeakData", m_inPort);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Quelvox::onFinalize() { return RTC::RTC_OK; }

RTC::ReturnCode_t Quelvox::onActivated(RTC::UniqueId /*exec_handle*/) {
  std::cout << "Quelvox Start" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Quelvox::onDeactivated(RTC::UniqueId /*exec_handle*/) {
  std::cout << "Quelvox Stop" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Quelvox::onExecute(RTC::UniqueId /*exec_handle*/) {
  if (!m_inPort.isNew()) {
    return RTC::RTC_OK;
  }
  m_inPort.read();

  const char* const text = m_sample.data.in() != nullptr ? m_sample.data.in() : "";
  const std::size_t length = std::strlen(text);
  if (length >= static_cast<std::size_t>(m_scratchSize)) {
    if (length >
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - scratchSpare)) {
      throw std::bad_alloc();
    }
    // The old array is gone before the new one is obtained; should that
    // fail, the next packet starts from an empty scratch.
    delete[] m_scratch;
    m_scratch = nullptr;
    m_scratchSize = 0;
    m_scratch = new char[length + scratchSpare];
    m_scratchSize = static_cast<std::int32_t>(length + scratchSpare);
  }
  std::memcpy(m_scratch, text, length);
  m_scratch[length] = '\0';

  StoppableSound sound(soundOutput(), [this] { return isRunning(); });
  speakPacket(m_scratch, m_codec, sound, std::cout);
  return RTC::RTC_OK;
}

bool Quelvox::isRunning() {
  RTC::ExecutionContext_var context = getExecutionContext(0);
  if (CORBA::is_nil(context)) return false;
  try {
    return context->is_running();
  } catch (const CORBA::Exception&) {
    // The context is being torn down.
    return false;
  }
}
