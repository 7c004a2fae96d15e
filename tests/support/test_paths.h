// Where the tests find what lies outside them: the real modules, the composed collection, the content
// tables, and the programs and files of this build tree. The paths are absolute and belong to one
// checkout and build tree, so they live in one small source the build writes (test_paths.cpp in the
// build tree) rather than in every test's compile line: a test's object then does not depend on where
// the checkout sits, and a compiler cache serves it to a clone elsewhere.
#pragma once

#include <string>

namespace halvaren::test {

std::string FixturesDir();   // real module files made by others: chip/, it/
std::string MusicDir();      // the composed collection of this build
std::string ContentDir();    // resources/content of the checkout
std::string RenderProgram(); // this build tree's halvaren-render
std::string PlayerProgram(); // this build tree's halvaren
std::string DesktopFile();   // resources/desktop/halvaren.desktop
std::string ManPage();       // resources/man/halvaren.1

}  // namespace halvaren::test
