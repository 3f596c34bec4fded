// What QuelvoxTestComp --help says about the program, ahead of the
// framework's options (also the DESCRIPTION of its man page).
#include <rtm/detail/ProgramSummary.h>

const char* RTC::detail::programSummary() {
  return "The test sender: hosts the RT component QuelvoxTest, which reads the speech\n"
         "packet \"sendtext.xml\" from the current folder once, at start, and while\n"
         "active sends its whole text as one RTC::TimedString on its data port\n"
         "\"outSpeakData\" for each key pressed on this console: it prints \"HIT ANY\n"
         "KEY\", and after each send \"send data\"; each key sends once, no sooner than\n"
         "3 s after the last send. Without the file it prints \"senddata.xml read\n"
         "error.\" and sends empty texts. Connect outSpeakData to a player's\n"
         "inSpeakData and activate the component from outside (rtcctl connect,\n"
         "rtcctl activate).\n";
}
