/*
 * Plays a module frame by frame into the registers of one AY chip. PlayModuleFrame walks the
 * position list and relies on PlayPatternFrame, which counts down the row delay, has InterpretCell
 * turn a due row into channel state, and then lets ComputeFrame derive the registers from that
 * state. Rows change only the state, so the frames between two rows keep samples, ornaments and
 * slides moving without looking at the pattern. Noise and envelope values are shared by the three
 * channels, which makes the channel order 0, 1, 2 significant.
 */
#include "module/player.h"

#include <atomic>

#include "chip/ay_chip.h"

namespace halvaren {

namespace {

// Tone periods of the four tables, eight octaves of twelve notes each.
constexpr uint16_t ToneTables[4][96] = {
    {3106, 2931, 2767, 2611, 2465, 2327, 2196, 2073, 1956, 1847, 1743, 1645, 1553, 1466, 1383, 1306,
     1232, 1163, 1098, 1036, 978,  923,  871,  823,  776,  733,  692,  653,  616,  582,  549,  518,
     489,  462,  436,  411,  388,  366,  346,  326,  308,  291,  274,  259,  245,  231,  218,  206,
     194,  183,  173,  163,  154,  145,  137,  130,  122,  115,  109,  103,  97,   92,   86,   82,
     77,   73,   69,   65,   61,   58,   54,   51,   49,   46,   43,   41,   39,   36,   34,   32,
     31,   29,   27,   26,   24,   23,   22,   20,   19,   18,   17,   16,   15,   14,   13,   12},
    {3832, 3600, 3424, 3200, 3032, 2856, 2696, 2544, 2400, 2272, 2136, 2016, 1916, 1800, 1712, 1600,
     1516, 1428, 1348, 1272, 1200, 1136, 1068, 1021, 958,  900,  856,  800,  758,  714,  674,  636,
     600,  568,  534,  504,  479,  450,  428,  400,  379,  357,  337,  318,  300,  284,  266,  252,
     239,  225,  214,  200,  189,  178,  168,  159,  150,  142,  133,  126,  119,  112,  107,  100,
     94,   89,   84,   79,   75,   71,   66,   63,   59,   56,   53,   50,   47,   44,   42,   39,
     37,   35,   33,   31,   29,   28,   26,   25,   23,   22,   21,   19,   18,   17,   16,   15},
    {3344, 3157, 2980, 2812, 2655, 2506, 2365, 2232, 2107, 1989, 1877, 1772, 1672, 1578, 1490, 1406,
     1327, 1253, 1182, 1116, 1053, 994,  939,  886,  836,  789,  745,  703,  664,  626,  591,  558,
     527,  497,  469,  443,  418,  395,  372,  352,  332,  313,  296,  279,  263,  249,  235,  221,
     209,  197,  186,  176,  166,  157,  148,  140,  132,  124,  117,  111,  105,  99,   93,   88,
     83,   78,   74,   70,   66,   62,   59,   55,   52,   49,   47,   44,   41,   39,   37,   35,
     33,   31,   29,   28,   26,   25,   23,   22,   21,   20,   18,   17,   16,   15,   14,   13},
    {3290, 3106, 2931, 2767, 2611, 2465, 2327, 2196, 2073, 1956, 1847, 1743, 1645, 1553, 1466, 1383,
     1306, 1232, 1163, 1098, 1036, 978,  923,  871,  823,  776,  733,  692,  653,  616,  582,  549,
     518,  489,  462,  436,  411,  388,  366,  346,  326,  308,  291,  274,  259,  245,  231,  218,
     206,  194,  183,  173,  163,  154,  145,  137,  130,  122,  115,  109,  103,  97,   92,   86,
     82,   77,   73,   69,   65,   61,   58,   54,   51,   49,   46,   43,   41,   39,   36,   34,
     32,   31,   29,   27,   26,   24,   23,   22,   20,   19,   18,   17,   16,   15,   14,   13},
};

// Position and Row are read by the window's thread while the output thread plays: they are stored
// as whole 32-bit values.
void Store(int32_t& field, int32_t value) { std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed); }
// Null stands for no song, a pattern number out of range and an empty slot alike; PlayPatternFrame
// treats them all as a pattern that has ended.
const ModulePattern* CurrentPattern(const ChipPlayback& p) {
    const ChipState& st = p.State;
    if (!p.Song || st.Pattern < 0 || st.Pattern >= MaxPatterns) return nullptr;
    return p.Song->Patterns[size_t(st.Pattern)].get();
}

// Sample numbers run up to and including MaxSamples, while ornament numbers stop one short of
// MaxOrnaments, hence the different comparisons in the two lookups.
const ModuleSample* SampleOf(const Module& module, uint8_t number) {
    return number <= MaxSamples ? module.Samples[number].get() : nullptr;
}

const ModuleOrnament* OrnamentOf(const Module& module, uint8_t number) {
    return number < MaxOrnaments ? module.Ornaments[number].get() : nullptr;
}

// Clears all that accumulates over a note. Sounding and Note are left to the caller, and SlideStep
// and the delays may stay stale because a zero counter keeps them from being used.
void StartNote(ChannelState& k) {
    k.SamplePos = k.OrnamentPos = 0;
    k.SlideCounter = 0;
    k.AmpSlideValue = 0;
    k.EnvAcc = k.NoiseAcc = 0;
    k.OnOffCounter = 0;
    k.ToneSlide = k.ToneAcc = 0;
}

}  // namespace

void SetDelay(ChipState& state, uint8_t value) { state.Delay = value; }

void SetRow(ChipState& state, int32_t value) { Store(state.Row, value); }

void SetPattern(ChipState& state, int32_t value) {
    state.Pattern = value;
    SetRow(state, 0);
}

// Leaves DelayCounter alone, so the new position's first row waits until the current row's frames
// have run out, unless ResetChipPlayback is called as well.
void SetPosition(const Module* module, ChipState& state, int32_t index) {
    if (!module || module->PositionCount == 0 || index < 0 || index >= MaxPositions) return;
    Store(state.Position, index);
    SetPattern(state, module->Positions[size_t(index)]);
}

void ResetChipPlayback(const ChipPlayback& p, bool resetChannelDefaults) {
    ResetChip(p.Chip);
    ChipState& st = p.State;
    // The next PlayPatternFrame decrements this to 0 and so reads a row at once.
    st.DelayCounter = 1;
    st.NoiseAdd = 0;
    st.EnvelopeBase = 0;
    st.FrameCounter = 0;
    // A running envelope slide must not reach into the next song or past a seek.
    st.EnvSlide = 0;
    st.EnvSlideCounter = 0;
    if (resetChannelDefaults) st.ChannelSettings = {};
    for (auto& k : st.Channels) {
        StartNote(k);
        k.Sounding = false;
        k.Note = 0;
        k.OutTone = 0;
    }
    // Playback restarts at the top of the current pattern, so a row chosen with SetRow must be set
    // after the reset, not before.
    Store(st.Row, 0);
}

// Out-of-range input is clamped, not refused: notes go to 0..95 and table numbers above 3 use the
// last table.
uint16_t NoteToTone(uint8_t table, int note) {
    if (note < 0) note = 0;
    if (note > 95) note = 95;
    return ToneTables[table > 3 ? 3 : table][note];
}

// Adding 7 before dividing by 15 rounds to the nearest: 7 and 8 give 63 / 15 = 4, where plain
// division of 56 would give 3.
uint8_t VolumeTable(uint8_t volume, uint8_t amplitude) { return uint8_t((volume * amplitude + 7) / 15); }

void InterpretCell(const ChipPlayback& p, int channel) {
    ChipState& st = p.State;
    const ModulePattern* pattern = CurrentPattern(p);
    if (!pattern || st.Row < 0 || st.Row >= MaxPatternRows) return;
    const PatternRow& row = pattern->Rows[size_t(st.Row)];
    const PatternCell& cell = row.Cells[size_t(channel)];
    ChannelState& k = st.Channels[size_t(channel)];
    CellSettings& s = st.ChannelSettings[size_t(channel)];
    const int compat = p.Song->CompatLevel;
    const uint8_t table = p.Song->NoteTable;

    // Saved before the note is handled, since StartNote zeroes ToneSlide and k.Note is
    // overwritten; a portamento needs both to start from the pitch heard so far.
    const int16_t previousToneSlide = k.ToneSlide;
    const uint8_t previousNote = k.Note;

    if (cell.Note == NoteSoundOff) {
        k.Sounding = false;
        StartNote(k);
    } else if (cell.Note <= 95) {
        k.Sounding = true;
        k.Note = cell.Note;
        StartNote(k);
    }

    // A sample number in a cell without a note or sound-off is ignored.
    if (cell.Note != NoteNone && cell.Sample != 0) s.Sample = cell.Sample;

    // Values 1 to 14 start the envelope with that shape, 15 switches it off for the channel, and 0
    // leaves it as it is. In the first two cases the ornament is taken even when it is 0;
    // otherwise 0 means no change.
    if (cell.Envelope != 0 && cell.Envelope != 15) {
        s.EnvelopeActive = true;
        st.EnvelopeBase = row.RowEnvelopePeriod;
        SetEnvelopeShape(p.Chip, cell.Envelope);
        s.Ornament = cell.Ornament;
        k.OrnamentPos = 0;
        // The slide belongs to the chip, so an envelope start also cancels a slide that an earlier
        // channel set up in the same row.
        st.EnvSlide = 0;
        st.EnvSlideCounter = 0;
    } else if (cell.Envelope == 15) {
        s.EnvelopeActive = false;
        s.Ornament = cell.Ornament;
        k.OrnamentPos = 0;
    } else if (cell.Ornament != 0) {
        s.Ornament = cell.Ornament;
        k.OrnamentPos = 0;
    }

    if (cell.VolumeLevel > 0) s.VolumeLevel = cell.VolumeLevel;

    const uint8_t d = cell.CommandDelay, param = cell.CommandParam;
    switch (cell.Command) {
        case CellCommand::SlideUp:
        case CellCommand::SlideDown:
            k.SlideDelay = d;
            // From level 2 on, a delay of 0 makes a single step: the counter runs from 1 to 0,
            // then reloads with SlideDelay, which is 0. Below that level the slide does not move
            // at all.
            k.SlideCounter = int8_t(d == 0 && compat >= 2 ? 1 : d);
            k.SlideStep = int16_t(cell.Command == CellCommand::SlideUp ? param : -param);
            k.Portamento = 0;
            k.OnOffCounter = 0;
            break;
        case CellCommand::Portamento:
            if (cell.Note == NoteSoundOff || (cell.Note == NoteNone && compat == 0)) break;
            k.SlideDelay = d;
            k.SlideCounter = int8_t(d);
            k.SlideStep = param;
            // The note keeps its old pitch while ToneSlide travels to ToneDelta. In table 1, going
            // from note 36 to 48 gives 239 - 479 = -240; with a parameter of 16 the step becomes
            // -16 and the target is reached after 15 steps.
            k.ToneDelta = int16_t(NoteToTone(table, k.Note) - NoteToTone(table, previousNote));
            k.TargetNote = k.Note;
            k.Note = previousNote;
            // Carries on from the current bend. With no new note ToneDelta is 0, so the portamento
            // then slides the bend back to the plain note.
            if (compat >= 1) k.ToneSlide = previousToneSlide;
            if (k.ToneDelta - k.ToneSlide < 0) k.SlideStep = int16_t(-k.SlideStep);
            k.Portamento = 1;
            k.OnOffCounter = 0;
            break;
        case CellCommand::SamplePos: k.SamplePos = param; break;
        case CellCommand::OrnamentPos: k.OrnamentPos = param; break;
        case CellCommand::OnOff:
            // The high half is the time on, the low half the time off: 0x32 lets a sounding
            // channel play 3 frames and then rest for 2. A zero half stops the switching once its
            // turn comes.
            k.OffDelay = param & 15;
            k.OnDelay = param >> 4;
            k.OnOffCounter = int8_t(k.OnDelay);
            k.SlideCounter = 0;
            k.ToneSlide = 0;
            break;
        case CellCommand::EnvSlideUp:
        case CellCommand::EnvSlideDown:
            st.EnvSlideDelay = d;
            st.EnvSlideCounter = int8_t(d);
            st.EnvSlideStep = int16_t(cell.Command == CellCommand::EnvSlideUp ? param : -param);
            break;
        case CellCommand::Speed:
            // Takes effect for this very row, because PlayPatternFrame loads DelayCounter from
            // Delay after the cells are interpreted.
            if (param != 0) st.Delay = param;
            break;
        default: break;
    }
}

void ComputeChannel(const ChipPlayback& p, int channel, uint8_t& mixer) {
    ChipState& st = p.State;
    ChannelState& k = st.Channels[size_t(channel)];
    const Module& module = *p.Song;
    const CellSettings& s = st.ChannelSettings[size_t(channel)];

    // A silent channel keeps its sample and ornament positions, so a note cut by the on/off
    // command resumes where it stopped.
    if (!k.Sounding) {
        k.OutAmplitude = 0;
    } else {
        const ModuleSample* smp = SampleOf(module, s.Sample);
        const ModuleOrnament* orn = OrnamentOf(module, s.Ornament);
        // The sample-position command can point past the end of the sample. Such a tick is not
        // read; the channel stays silent for the frame.
        const bool valid = smp && k.SamplePos < smp->Length;
        const SampleTick* t = valid ? &smp->Ticks[k.SamplePos] : nullptr;

        if (t) {
            k.OutTone = uint16_t(t->ToneShift + k.ToneAcc);
            if (t->ToneAccumulate) k.ToneAcc = int16_t(k.OutTone);
        } else {
            k.OutTone = 0;
        }

        uint8_t n = k.Note;
        if (orn && k.OrnamentPos < orn->Length) n = uint8_t(n + orn->Offsets[k.OrnamentPos]);
        // The byte is read as signed to catch sums below zero: note 2 with offset -5 gives 253,
        // that is -3, and becomes 0. Sums of 96 to 127 become 95.
        if (int8_t(n) < 0) n = 0;
        else if (n > 95) n = 95;

        // The mask keeps the period within the chip's 12-bit tone registers; a sum below zero
        // wraps around instead of stopping at 0.
        k.OutTone = uint16_t((NoteToTone(module.NoteTable, n) + k.OutTone + k.ToneSlide) & 4095);

        // Runs after OutTone is set, so a step is first heard in the next frame.
        if (k.SlideCounter > 0 && --k.SlideCounter == 0) {
            k.ToneSlide = int16_t(k.ToneSlide + k.SlideStep);
            k.SlideCounter = int8_t(k.SlideDelay);
            // The comparison allows for overshoot, since the step need not divide the distance. On
            // arrival the target note replaces the bend, so the pitch lands exactly on it.
            if (k.Portamento == 1 && ((k.SlideStep < 0 && k.ToneSlide <= k.ToneDelta) ||
                                      (k.SlideStep >= 0 && k.ToneSlide >= k.ToneDelta))) {
                k.Note = k.TargetNote;
                k.SlideCounter = 0;
                k.ToneSlide = 0;
            }
        }

        if (!t) {
            k.OutAmplitude = 0;
        } else {
            if (t->AmpSlide) {
                if (t->AmpSlideUp) {
                    if (k.AmpSlideValue < 15) ++k.AmpSlideValue;
                } else if (k.AmpSlideValue > -15) {
                    --k.AmpSlideValue;
                }
            }
            int a = t->Amplitude + k.AmpSlideValue;
            a = a < 0 ? 0 : (a > 15 ? 15 : a);
            // Adding 16 sets the amplitude register's envelope bit. It takes both the sample tick
            // and the channel's envelope switch to set it.
            k.OutAmplitude = uint8_t(VolumeTable(s.VolumeLevel, uint8_t(a)) + (t->EnvelopeOn && s.EnvelopeActive ? 16 : 0));

            // The tick's Offset serves two purposes: with noise on it shifts the noise period,
            // otherwise the envelope period. NoiseAdd is assigned, so the last noisy channel wins
            // and the value outlasts the frame, whereas EnvAdd sums the channels.
            if (t->NoiseOn) {
                const int8_t v = int8_t(t->Offset + k.NoiseAcc);
                st.NoiseAdd = uint8_t(v);
                if (t->OffsetAccumulate) k.NoiseAcc = v;
            } else {
                const int8_t v = int8_t(t->Offset + k.EnvAcc);
                if (t->OffsetAccumulate) k.EnvAcc = v;
                st.EnvAdd = int8_t(st.EnvAdd + v);
            }
            if (!t->ToneOn) mixer |= 8;
            if (!t->NoiseOn) mixer |= 64;
        }

        if (smp && ++k.SamplePos >= smp->Length) k.SamplePos = smp->Loop;
        if (orn && ++k.OrnamentPos >= orn->Length) k.OrnamentPos = uint8_t(orn->Loop);
    }

    // Each channel marks bits 3 and 6, and one shift per channel moves them into place: after
    // three calls channel 0's bits sit at 0 and 3, channel 1's at 1 and 4, channel 2's at 2 and 5.
    // The shift must therefore run for silent channels too. A set bit turns the tone or noise off.
    mixer >>= 1;

    if (k.OnOffCounter > 0 && --k.OnOffCounter == 0) {
        k.Sounding = !k.Sounding;
        k.OnOffCounter = int8_t(k.Sounding ? k.OnDelay : k.OffDelay);
    }
}

void ComputeFrame(const ChipPlayback& p) {
    ChipState& st = p.State;
    AYChip& chip = p.Chip;
    ++st.FrameCounter;
    // Must be cleared before the channels run, as each one adds its share to it.
    st.EnvAdd = 0;
    uint8_t mixer = 0;
    for (int ch = 0; ch < 3; ++ch) ComputeChannel(p, ch, mixer);
    SetMixer(chip, mixer);
    chip.Regs.ToneA = st.Channels[0].OutTone;
    chip.Regs.ToneB = st.Channels[1].OutTone;
    chip.Regs.ToneC = st.Channels[2].OutTone;
    SetAmplitudeA(chip, st.Channels[0].OutAmplitude);
    SetAmplitudeB(chip, st.Channels[1].OutAmplitude);
    SetAmplitudeC(chip, st.Channels[2].OutAmplitude);
    chip.Regs.Noise = uint8_t((st.NoiseBase + st.NoiseAdd) & 31);
    chip.Regs.EnvelopePeriod = uint16_t(st.EnvAdd + st.EnvSlide + st.EnvelopeBase);
    // Advanced after the period is written, so a step reaches the chip one frame later.
    if (st.EnvSlideCounter > 0 && --st.EnvSlideCounter == 0) {
        st.EnvSlideCounter = int8_t(st.EnvSlideDelay);
        st.EnvSlide = int16_t(st.EnvSlide + st.EnvSlideStep);
    }
}

FrameResult PlayPatternFrame(const ChipPlayback& p) {
    ChipState& st = p.State;
    // With a Delay of 3, the row's own frame loads 3, two calls only compute, and the third brings
    // the next row. A Delay of 0 wraps around and lasts 256 frames.
    if (--st.DelayCounter != 0) {
        ComputeFrame(p);
        return FrameResult::Computed;
    }
    const ModulePattern* pattern = CurrentPattern(p);
    if (!pattern || st.Row >= pattern->Length) {
        // Nothing was computed for this frame. Setting 1 lets the caller select another pattern
        // and call again at once to get its first row.
        st.DelayCounter = 1;
        return FrameResult::PatternEnded;
    }
    st.NoiseBase = pattern->Rows[size_t(st.Row)].RowNoise;
    for (int ch = 0; ch < 3; ++ch) InterpretCell(p, ch);
    // Advanced only after all three cells, because InterpretCell looks up its row through st.Row.
    Store(st.Row, st.Row + 1);
    st.DelayCounter = st.Delay;
    ComputeFrame(p);
    return FrameResult::RowStarted;
}

FrameResult PlayModuleFrame(const ChipPlayback& p) {
    if (!p.Song || p.Song->PositionCount <= 0) return FrameResult::SongEnded;
    FrameResult r = PlayPatternFrame(p);
    if (r != FrameResult::PatternEnded) return r;
    ChipState& st = p.State;
    int32_t position = st.Position + 1;
    if (position >= p.Song->PositionCount || position >= MaxPositions) {
        position = 0;
        // The wrap goes to position 0, not to the module's LoopPosition.
        r = FrameResult::SongEnded;
    }
    Store(st.Position, position);
    st.Pattern = p.Song->Positions[size_t(position)];
    Store(st.Row, 0);
    // Fills the frame that the ended pattern left uncomputed, so pattern changes cost no time. Its
    // result is dropped: the caller learns of the pattern or song end, although the new pattern's
    // first row may already be playing.
    PlayPatternFrame(p);
    return r;
}

}  // namespace halvaren
