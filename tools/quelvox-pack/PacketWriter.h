// Writing the text of one speech packet for the wave player.
#ifndef TOOLS_QUELVOX_PACK_PACKETWRITER_H
#define TOOLS_QUELVOX_PACK_PACKETWRITER_H

#include <string>
#include <vector>

/// The annotation kinds' names, in the order the player prints them: "mor",
/// "cab", "bxmor", "xmor", "pli", "stc", "lab", "mk", "f0".
const std::vector<std::string>& annotationKindNames();

/// One annotation element: <kind>text</kind>.
struct Annotation {
  std::string kind;
  std::string text;
};

/// Why the player could not print `text` back unchanged as an annotation, or
/// "" when it can. The player finds every element by a plain search for its
/// tags, so the text may hold no tag of the packet format ("<snd>", "</snd>",
/// and the opening and closing tag of every annotation kind) and no NUL.
std::string annotationTextProblem(const std::string& text);

/// "<snd>" base64 "</snd>", then one line per annotation in the order of
/// annotationKindNames(), each line ended by a line feed.
/// REQUIRES: `base64` holds Base64 text only; each annotation has a kind of
/// annotationKindNames(), no kind appears twice, and every text passes
/// annotationTextProblem().
std::string speechPacket(const std::string& base64, const std::vector<Annotation>& annotations);

#endif
