// The tags of the speech packet format: the sound element and the annotation
// kinds, in the order the wave player prints them. Shared by the player's
// scan and the tools that write packets.
#ifndef QUELVOX_PLAYER_SPEECHPACKETFORMAT_H
#define QUELVOX_PLAYER_SPEECHPACKETFORMAT_H

struct AnnotationKind {
  const char* name;  // "mor"
  const char* openingTag;
  const char* closingTag;
  const char* label;  // printed before the element's text
};

const char soundOpeningTag[] = "<snd>";
const char soundClosingTag[] = "</snd>";

const AnnotationKind annotationKinds[] = {
    {"mor", "<mor>", "</mor>", "mor!"},       {"cab", "<cab>", "</cab>", "cab!"},
    {"bxmor", "<bxmor>", "</bxmor>", "bxmor!"}, {"xmor", "<xmor>", "</xmor>", "xmor!"},
    {"pli", "<pli>", "</pli>", "pli!"},       {"stc", "<stc>", "</stc>", "stc!"},
    {"lab", "<lab>", "</lab>", "lab!"},       {"mk", "<mk>", "</mk>", "mk!"},
    {"f0", "<f0>", "</f0>", "f0!"}};

#endif
