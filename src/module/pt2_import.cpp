/*
 * Checks and imports PT2 modules. ImportPT2 reads the header, ornaments and samples, then walks
 * the position list and decodes each pattern it meets there. FindPT2Damage walks the same list
 * beforehand and sends its trial reads through ReadEvent, the routine that also does the real
 * decoding, so both agree on how long an event is. Cells are written in the terms the player
 * expects, which explains several values that do not come from the file.
 */
#include "pt2_import.h"

#include "skip_rows.h"
#include "structure_check.h"

namespace halvaren {

namespace {

constexpr int HeaderDelay = 0;
constexpr int HeaderLoop = 2;
// Both pointer tables are indexed from 0: 32 words fill bytes 3 to 66 and 16 words fill 67 to 98,
// right up to the pattern table's own pointer. Entry 0 is skipped on import, so sample 1 has its
// pointer at byte 5.
constexpr int HeaderSamples = 3;
constexpr int HeaderOrnaments = 67;
constexpr int HeaderPatternTable = 99;
constexpr int HeaderTitle = 101;
constexpr int HeaderPositions = 131;

std::unique_ptr<ModuleOrnament> DecodeOrnament(const ModuleBuffer& data, int64_t at) {
    auto orn = std::make_unique<ModuleOrnament>();
    orn->Length = ByteAt(data, at);
    orn->Loop = ByteAt(data, at + 1);
    if (orn->Length == 0) orn->Length = 255;
    // Keeps the loop inside the ornament, since the player jumps to Loop without checking it.
    if (orn->Loop >= orn->Length) orn->Loop = orn->Length - 1;
    for (int j = 0; j < orn->Length; ++j) orn->Offsets[size_t(j)] = int8_t(ByteAt(data, at + 2 + j));
    return orn;
}

std::unique_ptr<ModuleSample> DecodeSample(const ModuleBuffer& data, int64_t at) {
    auto smp = std::make_unique<ModuleSample>();
    uint8_t length = ByteAt(data, at);
    if (length == 0 || length > MaxSampleTicks) length = MaxSampleTicks;
    smp->Length = length;
    smp->Loop = ByteAt(data, at + 1);
    if (smp->Loop >= smp->Length) smp->Loop = uint8_t(smp->Length - 1);
    for (int t = 0; t < smp->Length; ++t) {
        const int64_t p = at + 2 + 3 * t;
        const uint8_t b0 = ByteAt(data, p), b1 = ByteAt(data, p + 1), b2 = ByteAt(data, p + 2);
        SampleTick& tick = smp->Ticks[size_t(t)];
        tick.NoiseOn = !(b0 & 1);
        tick.ToneOn = !(b0 & 2);
        // A 12-bit size with a separate sign bit: b1 = 0xF1 and b2 = 0x20 give amplitude 15 and a
        // size of 0x120 = 288, which is added to the period if bit 2 of b0 is set and subtracted
        // otherwise.
        const int magnitude = (b1 & 15) << 8 | b2;
        tick.ToneShift = int16_t((b0 & 4) ? magnitude : -magnitude);
        // Zero without noise, because the player would then add the offset to the envelope period.
        tick.Offset = tick.NoiseOn ? Signed5(b0 >> 3) : 0;
        tick.Amplitude = b1 >> 4;
        // Leaves the decision to the cells alone: the player also asks whether the channel's
        // envelope is active.
        tick.EnvelopeOn = true;
    }
    return smp;
}

// Reads one event of a channel into the row. `ornament` is the channel's remembered ornament, `noise`
// the pattern's current noise value.
void ReadEvent(const ModuleBuffer& data, int ch, PatternRow& row, SkipStream& s, uint8_t& ornament, uint8_t& noise) {
    PatternCell& cell = row.Cells[size_t(ch)];
    auto next = [&] { return ByteAt(data, s.Offset++); };
    // An event ends at a note, a sound-off or 0x70; the other codes add to the same cell. The
    // bound stops a stream that reaches the end of the buffer without one of these.
    while (s.Offset < ModuleBufferSize) {
        const uint8_t b = next();
        if (b <= 0x0B) {
            noise = next();
        } else if (b == 0x0C) {
            // Stops a running slide: at CompatLevel 0 a delay of 0 leaves the player's slide
            // counter at 0, while the bend reached so far stays.
            cell.Command = CellCommand::SlideUp;
            cell.CommandDelay = 0;
            cell.CommandParam = 0;
        } else if (b == 0x0D) {
            const int8_t d = int8_t(next());
            cell.Command = CellCommand::Portamento;
            cell.CommandDelay = 1;
            // The sign is dropped because the player works out the direction from the two notes.
            // The two bytes after it are skipped for the same reason: the distance comes from the
            // tone table.
            cell.CommandParam = uint8_t(d < 0 ? -d : d);
            s.Offset += 2;
        } else if (b == 0x0E) {
            const int8_t d = int8_t(next());
            cell.CommandDelay = 1;
            cell.Command = d >= 0 ? CellCommand::SlideUp : CellCommand::SlideDown;
            cell.CommandParam = uint8_t(d >= 0 ? d : -d);
        } else if (b == 0x0F) {
            cell.Command = CellCommand::Speed;
            cell.CommandParam = next();
        } else if (b <= 0x1F) {
            cell.VolumeLevel = uint8_t(b - 0x10);
        } else if (b <= 0x5F) {
            s.Skip = b - 0x20;
        } else if (b <= 0x6F) {
            ornament = uint8_t(b - 0x60);
            cell.Ornament = ornament;
            // With envelope 15 the player accepts ornament 0 as well, which it would otherwise
            // read as no change. An envelope shape already read for this cell is kept.
            if (cell.Envelope == 0) cell.Envelope = 15;
        } else if (b == 0x70) {
            break;
        } else if (b <= 0x7E) {
            // The player replaces the channel's ornament whenever a cell carries an envelope code,
            // so the remembered one must be repeated here or it would be lost.
            cell.Ornament = ornament;
            cell.Envelope = uint8_t(b - 0x70);
            // The low byte is read in its own statement, as C++ does not fix the order of two
            // reads within one `|` expression.
            const uint8_t lo = next();
            row.RowEnvelopePeriod = uint16_t(lo | next() << 8);
        } else if (b == 0x7F) {
            cell.Envelope = 15;
            cell.Ornament = ornament;
        } else if (b <= 0xDF) {
            cell.Note = uint8_t(b - 0x80);
            break;
        } else if (b == 0xE0) {
            cell.Note = NoteSoundOff;
            break;
        } else {
            cell.Sample = uint8_t(b - 0xE0);
        }
    }
}

int64_t PatternTable(const ModuleBuffer& data) { return WordAt(data, HeaderPatternTable); }

void DecodePattern(const ModuleBuffer& data, ModulePattern& pattern, int number) {
    // An entry holds three words, one per channel: pattern 2, channel 1 has its offset at table +
    // 12 + 2.
    const int64_t table = PatternTable(data) + 6 * int64_t(number);
    std::array<SkipStream, 3> streams;
    for (int ch = 0; ch < 3; ++ch) streams[size_t(ch)].Offset = WordAt(data, table + 2 * ch);
    std::array<uint8_t, 3> ornament{};  // remembered per channel
    // One value for all three channels, kept from row to row until an event changes it.
    uint8_t noise = 0;
    auto readEvent = [&](int ch, PatternRow& row, SkipStream& s) {
        ReadEvent(data, ch, row, s, ornament[size_t(ch)], noise);
    };
    pattern.Length = DecodeSkipRows(data, streams, pattern, readEvent, [&](PatternRow& row) { row.RowNoise = noise; });
}

}  // namespace

std::string FindPT2Damage(const ModuleBuffer& data, int32_t size) {
    using namespace detail;
    if (size < HeaderPositions) return HeaderCut(size, HeaderPositions);
    // The list ends with a byte of 128 or more; the importer also ends it before a pattern number
    // above 84.
    std::vector<int> played;
    for (int k = 0; k < MaxPositions; ++k) {
        if (HeaderPositions + k >= size) return "the position list runs past the end of the file";
        const uint8_t n = data[size_t(HeaderPositions + k)];
        // Must match the stop condition in ImportPT2, or the check would cover other patterns than
        // those imported.
        if (n >= 128 || n >= MaxPatterns) break;
        played.push_back(n);
    }
    // Each probe decodes one event into a throwaway row and reports where it ended. Starting
    // ornament and noise at 0 does no harm, as neither affects how many bytes are read.
    return FindPlayedDamage(data, size, data[HeaderLoop], PatternTable(data), played, [&](int channel, int64_t offset) {
        SkipStream stream;
        stream.Offset = offset;
        PatternRow row;
        uint8_t ornament = 0, noise = 0;
        ReadEvent(data, channel, row, stream, ornament, noise);
        return stream.Offset;
    });
}

bool ImportPT2(const ModuleBuffer& data, Module& module) {
    // Selects the player's oldest behaviour: a portamento needs a note in its cell, and a slide
    // with delay 0 does not move.
    module.CompatLevel = 0;
    module.Title = TextAt(data, HeaderTitle, 30);
    module.Author.clear();
    module.NoteTable = 1;
    module.StartDelay = data[HeaderDelay];
    module.LoopPosition = data[HeaderLoop];

    module.Ornaments[0].reset();
    for (int i = 1; i < MaxOrnaments; ++i) {
        const int32_t at = WordAt(data, HeaderOrnaments + 2 * i);
        // A zero pointer empties the slot, which also removes what a previous module left there.
        // The player then applies no ornament; a missing sample silences the channel.
        module.Ornaments[size_t(i)] = at ? DecodeOrnament(data, at) : nullptr;
    }
    for (int i = 1; i <= MaxSamples; ++i) {
        const int32_t at = WordAt(data, HeaderSamples + 2 * i);
        module.Samples[size_t(i)] = at ? DecodeSample(data, at) : nullptr;
    }

    // Has to come before the position loop, which takes a filled slot to mean that the pattern is
    // already decoded. A pattern used several times is thus decoded once.
    for (auto& p : module.Patterns) p.reset();
    int k = 0;
    for (; k < MaxPositions; ++k) {
        const uint8_t n = data[size_t(HeaderPositions + k)];
        if (n >= 128 || n >= MaxPatterns) break;
        module.Positions[size_t(k)] = n;
        auto& slot = module.Patterns[n];
        if (!slot) {
            NewPattern(slot);
            DecodePattern(data, *slot, n);
        }
    }
    module.PositionCount = k;
    return true;
}

}  // namespace halvaren
