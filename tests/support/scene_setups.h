// The three looks of the player's scenes, in a paint box 212 pixels high, for the scene tests and the
// scenes benchmark.
#pragma once

#include "ui/scene.h"

namespace halvaren::test {

inline const SceneSetup TitlesSetup{
    .Color = TitleWhite, .BoxHeight = 212, .Align = LineAlign::Left, .Selectable = true};
inline const SceneSetup LengthsSetup{
    .Color = LengthBlue, .BoxHeight = 212, .Align = LineAlign::Right, .FixedPitch = true, .FixedAdvance = 7};
inline const SceneSetup CreditsSetup{.Color = CreditsYellow, .BoxHeight = 212, .Align = LineAlign::Scroller};

}  // namespace halvaren::test
