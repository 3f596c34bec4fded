/*
 * Builds the packet text from one shared table of kinds, which settles the names offered, the tags
 * refused and the order written. Kinds without an annotation leave no line. speechPacket() checks
 * nothing itself, so each text has to pass annotationTextProblem() first.
 */
#include "PacketWriter.h"

#include <algorithm>

#include "SpeechPacketFormat.h"

// Built on first use and kept until exit, so pointers into the names, such as those main.cpp hands
// to getopt_long, stay valid.
const std::vector<std::string>& annotationKindNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> kinds;
    for (const AnnotationKind& kind : annotationKinds) kinds.push_back(kind.name);
    return kinds;
  }();
  return names;
}

std::string annotationTextProblem(const std::string& text) {
  if (text.find('\0') != std::string::npos) return "it holds a NUL character";
  std::vector<std::string> tags = {soundOpeningTag, soundClosingTag};
  for (const AnnotationKind& kind : annotationKinds) {
    tags.push_back(kind.openingTag);
    tags.push_back(kind.closingTag);
  }
  for (const std::string& tag : tags) {
    if (text.find(tag) != std::string::npos) return "it holds the tag " + tag;
  }
  return "";
}

std::string speechPacket(const std::string& base64, const std::vector<Annotation>& annotations) {
  std::string packet = soundOpeningTag + base64 + soundClosingTag + "\n";
  for (const AnnotationKind& kind : annotationKinds) {
    const auto annotation = std::find_if(annotations.begin(), annotations.end(),
                                         [&](const Annotation& a) { return a.kind == kind.name; });
    if (annotation == annotations.end()) continue;
    packet += kind.openingTag + annotation->text + kind.closingTag + "\n";
  }
  return packet;
}
