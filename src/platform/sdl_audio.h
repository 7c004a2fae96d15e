// Starts SDL's audio subsystem once for the process (kept until exit). False, with SDL's error in
// SDL_GetError, when no audio driver can start.
#pragma once

namespace halvaren::platform {

bool StartSdlAudio();

}  // namespace halvaren::platform
