// The three looks of the player's scenes, in a paint box 212 pixels high, for the scene tests and the
// scenes benchmark.
#pragma once

#include "ui/scene.h"

namespace halvaren::test {

inline const TSceneSetup TitlesSetup{.Color = TitleWhite, .BoxHeight = 212, .Align = AlignLeft, .Selectable = true};
inline const TSceneSetup LengthsSetup{
    .Color = LengthBlue, .BoxHeight = 212, .Align = AlignRight, .FixedPitch = true, .FixedAdvance = 7};
inline const TSceneSetup CreditsSetup{.Color = CreditsYellow, .BoxHeight = 212, .Align = AlignScroller};

}  // namespace halvaren::test
