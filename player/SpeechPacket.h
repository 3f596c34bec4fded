// The wave player's handling of one speech packet: the sound element and the
// annotation elements found by plain, case-sensitive substring searches in
// the packet's text, without copying any piece of it.
#ifndef QUELVOX_PLAYER_SPEECHPACKET_H
#define QUELVOX_PLAYER_SPEECHPACKET_H

#include <ostream>

#include "Base64Codec.h"
#include "SoundOutput.h"

/// Speaks the NUL-terminated speech packet at `packet`.
///
/// With both "<snd>" and "</snd>" in the text: decodes the text from after
/// the first "<snd>" up to the first "</snd>" (or to the end, when that
/// "</snd>" stands before "<snd>") with `codec`, writes "Speak", plays the
/// image on `output`, writes "Done!", then for each annotation kind, in the
/// order mor, cab, bxmor, xmor, pli, stc, lab, mk, f0, whose opening tag
/// stands after the first "</snd>": the label ("mor!") and the text from the
/// opening tag up to its first closing tag after "</snd>" (or to the end of
/// the packet when there is none, or when it stands before the opening tag).
/// Otherwise writes "ERROR1" and nothing more.
///
/// Every line ends with std::endl. The packet's bytes are changed during the
/// call, one terminator at a time, and are as before when it returns or
/// throws. Blocks until playback has ended. Throws what `codec.decode`
/// throws (std::bad_alloc).
void speakPacket(char* packet, Base64Codec& codec, SoundOutput& output, std::ostream& console);

#endif
