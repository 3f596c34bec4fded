/*
 * Derives both the check of annotation texts and the packet's layout from one list of bare kind
 * names, putting angle brackets around a name wherever a tag is needed.
 */
#include "SpeechPacket.h"

#include <algorithm>

const std::vector<std::string>& annotationKinds() {
  static const std::vector<std::string> kinds = {"mor", "cab", "bxmor", "xmor", "pli",
                                                 "stc", "lab", "mk",    "f0"};
  return kinds;
}

std::string annotationTextProblem(const std::string& text) {
  if (text.find('\0') != std::string::npos) return "it holds a NUL character";
  std::vector<std::string> names = annotationKinds();
  // snd is no annotation kind, but its tags enclose the Base64, so it joins this copy of the list
  // for the search.
  names.push_back("snd");
  for (const std::string& name : names) {
    for (const std::string& tag : {"<" + name + ">", "</" + name + ">"}) {
      if (text.find(tag) != std::string::npos) return "it holds the tag " + tag;
    }
  }
  return "";
}

std::string speechPacket(const std::string& base64, const std::vector<Annotation>& annotations) {
  std::string packet = "<snd>" + base64 + "</snd>\n";
  for (const std::string& kind : annotationKinds()) {
    // Takes the first match, so a second annotation of the same kind would be left out.
    const auto annotation = std::find_if(annotations.begin(), annotations.end(),
                                         [&](const Annotation& a) { return a.kind == kind; });
    if (annotation == annotations.end()) continue;
    packet += "<" + kind + ">" + annotation->text + "</" + kind + ">\n";
  }
  return packet;
}
