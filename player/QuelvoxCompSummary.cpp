// What QuelvoxComp --help says about the program, ahead of the framework's
// options (also the DESCRIPTION of its man page).
#include <rtm/detail/ProgramSummary.h>

// Supplies the program's help description as one string literal, which lives as long as the
// process, so the caller may keep the pointer but must not free or change it. The wording is fixed
// text, so a change to what speakPacket prints or to the labels in annotationKinds has to be
// repeated here by hand.
const char* RTC::detail::programSummary() {
  // The compiler joins these adjacent literals with nothing between them, so without its own \n a
  // piece would run into the next.
  return "The wave player: hosts the RT component Quelvox, which takes speech packets\n"
         "(RTC::TimedString) on its data port \"inSpeakData\", plays the WAVE sound\n"
         "between <snd> and </snd> to its end and prints \"Speak\" before it, \"Done!\"\n"
         "after it and then the packet's annotations, each as a label line (mor!,\n"
         "lab!, f0! ...) and its text; a packet without a sound prints \"ERROR1\".\n"
         "Connect a sender's port to inSpeakData and activate the component from\n"
         "outside (rtcctl connect, rtcctl activate).\n"
         "\n"
         "Sound goes to the first of PulseAudio, PipeWire, ALSA and SDL's own choice\n"
         "that opens; SDL_AUDIODRIVER picks instead, by name or as a comma-separated\n"
         "list: pulseaudio, pipewire, alsa, or an SDL driver (disk, dummy ...). When\n"
         "nothing is heard, standard error has a line \"QuelvoxComp: no sound output\n"
         "(...)\" with the reasons, the framework's log (logger.file_name,\n"
         "./rtcPID.log by default) the details, and the README's \"Without sound\n"
         "output\" the remedies.\n";
}
