// Compares a decoded pattern cell field by field, so a failure names the field.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "module/module.h"

namespace halvaren::test {

inline void ExpectCell(const PatternCell& got, const PatternCell& want, const std::string& where) {
    EXPECT_EQ(got.Note, want.Note) << where;
    EXPECT_EQ(got.Sample, want.Sample) << where;
    EXPECT_EQ(got.Ornament, want.Ornament) << where;
    EXPECT_EQ(got.VolumeLevel, want.VolumeLevel) << where;
    EXPECT_EQ(got.Envelope, want.Envelope) << where;
    EXPECT_EQ(got.Command, want.Command) << where;
    EXPECT_EQ(got.CommandDelay, want.CommandDelay) << where;
    EXPECT_EQ(got.CommandParam, want.CommandParam) << where;
}

}  // namespace halvaren::test
