// Starts SDL's audio subsystem once for the process (kept until exit). False, with SDL's error in
// SDL_GetError, when no audio driver can start.
#pragma once

#include <string>

namespace halvaren::platform {

bool StartSdlAudio();

// The sound device for one of the program's outputs ("chip", "tracker"): the default device (empty),
// except under SDL's disk driver, where each output gets a file of its own beside the one SDL names.
std::string AudioDeviceFor(const std::string& output);

}  // namespace halvaren::platform
