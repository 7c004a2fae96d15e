/*
 * Turns the bytes of a PT3 file into a module, or into two when the file drives two chips.
 * ImportPT3 fills in the header fields, ornaments and samples first, then walks the position list
 * and has DecodePT3Pattern build a pattern when a position first names it. A pattern is three
 * independent byte streams, one per channel, each with its own count of rows to wait.
 * ReadPT3CellBytes consumes a cell up to its ending byte and DecodePT3Cell then takes the command
 * parameters behind it. FindPT3Damage runs the same cell reader over the first row played, so the
 * check and the import agree on where a cell ends.
 */
#include "module/pt3_import.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "buffer_access.h"
#include "structure_check.h"

namespace halvaren {

namespace {

constexpr int HeaderVersion = 13;
constexpr int HeaderTitle = 30;
constexpr int HeaderAuthor = 66;
constexpr int HeaderPatternCount = 98;
constexpr int HeaderNoteTable = 99;
constexpr int HeaderDelay = 100;
constexpr int HeaderLoop = 102;
constexpr int HeaderPatternTable = 103;
// Both tables hold two-byte offsets: 32 words fill 105 to 168 and 16 words fill 169 to 200, which
// puts the position list at 201.
constexpr int HeaderSamples = 105;
constexpr int HeaderOrnaments = 169;
constexpr int HeaderPositions = 201;

template <size_t N>
bool OpensWith(std::span<const uint8_t> bytes, const std::array<uint8_t, N>& identification) {
    // The length is compared first because std::equal reads as many bytes as the identification
    // has.
    return bytes.size() >= N && std::equal(identification.begin(), identification.end(), bytes.begin());
}

int PatternTable(const ModuleBuffer& data) { return WordAt(data, HeaderPatternTable); }

// One channel's reading position inside a pattern.
struct ChannelStream {
    int64_t Offset = 0;
    uint8_t Ornament = 0;     // current ornament, kept for the whole pattern
    uint8_t Skip = 1;         // rows between two cells
    // Starting at 1 makes the first decrement reach 0, so each channel reads a cell on row 0.
    uint8_t SkipCounter = 1;  // rows until the next cell
};

// Reads one cell of a channel into the row, up to and with its ending byte (a note, sound off or an
// empty row); returns the command it announced, whose parameters follow.
uint8_t ReadPT3CellBytes(const ModuleBuffer& data, ChannelStream& ch, PatternRow& row, int channel,
                         uint8_t& noise) {
    PatternCell& cell = row.Cells[size_t(channel)];
    auto next = [&] { return ByteAt(data, ch.Offset++); };
    uint8_t announced = 0;
    // Bytes past the buffer read as 0, and 0 is ignored below, so without this bound a stream that
    // runs off the end would loop forever.
    while (ch.Offset < ModuleBufferSize) {
        const uint8_t b = next();
        if (b >= 0x01 && b <= 0x05) {
            // Only the number is noted here, since the parameters stand after the ending byte. If
            // a cell announces several commands, the last one counts.
            announced = b;
        } else if (b == 0x08 || b == 0x09) {
            announced = b;
        } else if (b == 0x10) {
            cell.Envelope = 15;
            cell.Ornament = ch.Ornament;
            // The file stores the sample number doubled: a byte of 6 selects sample 3.
            cell.Sample = next() >> 1;
        } else if (b >= 0x11 && b <= 0x1F) {
            cell.Envelope = uint8_t(b - 16);
            const uint8_t hi = next();
            // The period is stored high byte first, unlike the command words below. The high byte
            // is read in a statement of its own because C++ leaves the order of two reads within
            // one expression open.
            row.RowEnvelopePeriod = uint16_t(hi << 8 | next());
            cell.Ornament = ch.Ornament;
            cell.Sample = next() >> 1;
        } else if (b >= 0x20 && b <= 0x3F) {
            noise = uint8_t(b - 32);
        } else if (b == 0x40) {
            // An envelope chosen earlier in the same cell survives; 15 is filled in only where
            // none was set.
            if (cell.Envelope == 0) cell.Envelope = 15;
            ch.Ornament = 0;
            cell.Ornament = 0;
        } else if (b >= 0x41 && b <= 0x4F) {
            // Unlike 0x40, these codes leave the envelope field alone.
            ch.Ornament = uint8_t(b - 64);
            cell.Ornament = ch.Ornament;
        } else if (b >= 0x50 && b <= 0xAF) {
            // 0x50 gives note 0 and 0xAF note 95. The note ends the cell, so sample, ornament and
            // volume have to precede it in the stream.
            cell.Note = uint8_t(b - 80);
            break;
        } else if (b == 0xB0) {
            cell.Envelope = 15;
            cell.Ornament = ch.Ornament;
        } else if (b == 0xB1) {
            // Stays in force for later cells of this channel until another 0xB1; DecodePT3Pattern
            // loads it into the counter after the cell.
            ch.Skip = next();
        } else if (b >= 0xB2 && b <= 0xBF) {
            // 0xB2 to 0xBF give envelopes 1 to 14; 15 is the value that 0xB0 writes. No sample
            // byte follows here, in contrast to 0x11 to 0x1F.
            cell.Envelope = uint8_t(b - 177);
            const uint8_t hi = next();
            row.RowEnvelopePeriod = uint16_t(hi << 8 | next());
            cell.Ornament = ch.Ornament;
        } else if (b == 0xC0) {
            cell.Note = NoteSoundOff;
            break;
        } else if (b >= 0xC1 && b <= 0xCF) {
            cell.VolumeLevel = uint8_t(b - 192);
        } else if (b == 0xD0) {
            // Ends a cell without a note; whatever the earlier bytes put into the cell remains.
            break;
        } else if (b >= 0xD1 && b <= 0xEF) {
            cell.Sample = uint8_t(b - 208);
        } else if (b >= 0xF0) {
            cell.Envelope = 15;
            ch.Ornament = uint8_t(b - 240);
            cell.Ornament = ch.Ornament;
            cell.Sample = next() >> 1;
        }
        // 0x00, 0x06 and 0x07 are ignored here.
    }
    return announced;
}

// Reads one cell of a channel into the row, then the parameters of its command.
void DecodePT3Cell(const ModuleBuffer& data, ChannelStream& ch, PatternRow& row, int channel, uint8_t& noise) {
    // The whole cell has to be consumed first: only then does the offset stand on the parameters.
    const uint8_t announced = ReadPT3CellBytes(data, ch, row, channel, noise);
    PatternCell& cell = row.Cells[size_t(channel)];
    auto next = [&] { return ByteAt(data, ch.Offset++); };

    // The sign of a 16-bit step, low byte first, picks the direction and the cell keeps the
    // magnitude. Bytes FE FF make -2, which becomes the down command with parameter 2.
    auto slide = [&](CellCommand up, CellCommand down) {
        cell.CommandDelay = next();
        const uint8_t lo = next();
        const int16_t w = int16_t(lo | next() << 8);
        cell.Command = w >= 0 ? up : down;
        cell.CommandParam = uint8_t(w >= 0 ? w : -w);
    };
    switch (announced) {
        case 1: slide(CellCommand::SlideUp, CellCommand::SlideDown); break;
        case 2: {
            cell.Command = CellCommand::Portamento;
            cell.CommandDelay = next();
            // Two bytes lie between the delay and the step. The cell has no use for them, but they
            // must be passed over or the step would be read from the wrong place.
            ch.Offset += 2;
            const uint8_t lo = next();
            const int16_t w = int16_t(lo | next() << 8);
            // The direction is dropped; a portamento keeps just the size of its step.
            cell.CommandParam = uint8_t(w >= 0 ? w : -w);
            break;
        }
        case 3:
            cell.Command = CellCommand::SamplePos;
            cell.CommandParam = next();
            break;
        case 4:
            cell.Command = CellCommand::OrnamentPos;
            cell.CommandParam = next();
            break;
        case 5: {
            cell.Command = CellCommand::OnOff;
            const uint8_t on = next();
            // Two counts share one parameter, the first in the high four bits: 3 and 5 give 0x35.
            cell.CommandParam = uint8_t(on * 16 + next());
            break;
        }
        case 8: slide(CellCommand::EnvSlideUp, CellCommand::EnvSlideDown); break;
        case 9:
            cell.Command = CellCommand::Speed;
            cell.CommandParam = next();
            break;
        default: break;
    }
}

std::unique_ptr<ModuleSample> DecodeSample(const ModuleBuffer& data, int64_t at) {
    auto smp = std::make_unique<ModuleSample>();
    smp->Loop = ByteAt(data, at);
    const uint8_t length = ByteAt(data, at + 1);
    // Clamping keeps the loop below inside the tick table, whatever length the file claims.
    smp->Length = length > MaxSampleTicks ? MaxSampleTicks : length;
    for (int i = 0; i < smp->Length; ++i) {
        const int64_t t = at + 2 + 4 * i;
        const uint8_t b0 = ByteAt(data, t), b1 = ByteAt(data, t + 1);
        SampleTick& tick = smp->Ticks[size_t(i)];
        tick.ToneShift = int16_t(WordAt(data, t + 2));
        tick.ToneAccumulate = b1 & 0x40;
        tick.Amplitude = b1 & 15;
        tick.AmpSlide = b0 & 0x80;
        tick.AmpSlideUp = b0 & 0x40;
        // This bit and the tone and noise bits below are masks: a set bit switches the part off,
        // hence the negations.
        tick.EnvelopeOn = !(b0 & 1);
        tick.OffsetAccumulate = b1 & 0x20;
        // Bits 1 to 5 hold a signed five-bit number. With b0 = 0x3E the field is 31, bit 16 is
        // set, and the offset becomes 31 - 32 = -1.
        const int offset = b0 >> 1 & 31;
        tick.Offset = int8_t(offset & 16 ? offset - 32 : offset);
        tick.ToneOn = !(b1 & 0x10);
        tick.NoiseOn = !(b1 & 0x80);
    }
    return smp;
}

std::unique_ptr<ModuleOrnament> DecodeOrnament(const ModuleBuffer& data, int64_t at) {
    auto orn = std::make_unique<ModuleOrnament>();
    orn->Loop = ByteAt(data, at);
    orn->Length = ByteAt(data, at + 1);
    // The length is not clamped, so Offsets must have room for the 255 values a single byte can
    // ask for.
    for (int i = 0; i < orn->Length; ++i) orn->Offsets[size_t(i)] = int8_t(ByteAt(data, at + 2 + i));
    return orn;
}

// Copies a speed command of one row into the other module's row, so both chips change speed together.
bool FindCommand(const PatternRow& row, CellCommand command, int& channel) {
    // Searches from the last channel down, the same order in which song_length.cpp lets a speed
    // win. When nothing is found, channel is left at -1, so use it only after a true result.
    for (channel = 2; channel >= 0; --channel)
        if (row.Cells[size_t(channel)].Command == command) return true;
    return false;
}

void CopyCommand(const PatternCell& from, PatternCell& to) {
    to.Command = from.Command;
    to.CommandDelay = from.CommandDelay;
    to.CommandParam = from.CommandParam;
}

// Where both rows set a speed, the one from `second` wins. It goes into the highest cell of
// `first` that is free or already holds a speed, so no older speed is left in a higher channel to
// override it. A row whose three cells all hold other commands stays unchanged.
void ExchangeSpeeds(ModulePattern& first, ModulePattern& second) {
    for (int i = 0; i < MaxPatternRows; ++i) {
        PatternRow& a = first.Rows[size_t(i)];
        PatternRow& b = second.Rows[size_t(i)];
        int found;
        if (FindCommand(b, CellCommand::Speed, found)) {
            for (int ch = 2; ch >= 0; --ch) {
                const CellCommand c = a.Cells[size_t(ch)].Command;
                if (c == CellCommand::None || c == CellCommand::Speed) {
                    CopyCommand(b.Cells[size_t(found)], a.Cells[size_t(ch)]);
                    break;
                }
            }
        } else if (FindCommand(a, CellCommand::Speed, found)) {
            for (int ch = 2; ch >= 0; --ch) {
                // This branch is reached only when row b has no speed, so only an empty command
                // can make room.
                if (b.Cells[size_t(ch)].Command == CellCommand::None) {
                    CopyCommand(a.Cells[size_t(found)], b.Cells[size_t(ch)]);
                    break;
                }
            }
        }
    }
}

bool EndOfPositions(const ModuleBuffer& data, int k) {
    // The count is tested first, which keeps the index within the list when no end byte 255 turns
    // up.
    return k >= MaxPositions || data[size_t(HeaderPositions + k)] == 255;
}

}  // namespace

void DecodePT3Pattern(const ModuleBuffer& data, Module& module, int pattern, int filePattern) {
    auto& slot = module.Patterns[size_t(pattern)];
    // A pattern may stand at many positions; it is decoded at the first and reused at the others.
    if (slot) return;
    NewPattern(slot);
    ModulePattern& p = *slot;

    // A table entry is six bytes, the 16-bit start offsets of the three channels.
    const int64_t table = PatternTable(data) + 6 * int64_t(filePattern);
    ChannelStream streams[3];
    for (int ch = 0; ch < 3; ++ch) streams[ch].Offset = WordAt(data, table + 2 * ch);
    // Shared by the three channels and carried from row to row: a value set by one channel is
    // stored on each row until another replaces it.
    uint8_t noise = 0;

    int row = 0;
    for (; row < MaxPatternRows; ++row) {
        bool ended = false;
        for (int ch = 0; ch < 3; ++ch) {
            ChannelStream& s = streams[ch];
            // With a skip of 4, a cell read on row 0 is followed by the next on row 4. The counter
            // is one byte, so a skip of 0 wraps and waits 256 rows.
            if (--s.SkipCounter != 0) continue;
            // A 0 ends the pattern only where the first channel is due for a cell; inside a cell
            // the reader ignores it. The test comes before the other channels are read, so the
            // ending row stays empty and is not counted.
            if (ch == 0 && ByteAt(data, s.Offset) == 0) {
                ended = true;
                break;
            }
            DecodePT3Cell(data, s, p.Rows[size_t(row)], ch, noise);
            s.SkipCounter = s.Skip;
        }
        if (ended) break;
        p.Rows[size_t(row)].RowNoise = noise;
    }
    p.Length = row;
}

bool CheckPT36TurboSound(const ModuleBuffer& data, int32_t size, int& patternCountN,
                         const YesNoQuestion& askTurboSound) {
    if (data[HeaderVersion] != '6') return false;
    const int64_t table = PatternTable(data);
    for (int k = 0; !EndOfPositions(data, k); ++k) {
        const int p = data[size_t(HeaderPositions + k)] / 3;
        // In a file of 48 patterns the partner of p is 47 - p, so a first-chip pattern lies in the
        // upper half: 30 pairs with 17, while 10 rules the file out.
        if (p < 24) return false;
        const int64_t at = table + 6 * int64_t(47 - p);
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t offset = WordAt(data, at + 2 * ch);
            // An offset below 100 would point into the header, so such an entry is not a real
            // channel start.
            if (offset < 100 || offset >= size - 4) return false;
        }
    }
    // Asked once every position has passed. Without a question, or on a No, the caller's pattern
    // count stays as it was.
    if (!askTurboSound || !askTurboSound(TurboSoundQuestionText)) return false;
    patternCountN = 48;
    return true;
}

std::string FindPT3Damage(const ModuleBuffer& data, int32_t size) {
    using namespace detail;
    if (size < HeaderPositions) return HeaderCut(size, HeaderPositions);
    // A Turbo Sound file of versions 3.7 to 3.9 keeps the positions up to the first one whose pattern
    // leaves its numbering N - p - 1 (the importer ends the list there).
    const uint8_t version = data[HeaderVersion];
    const int n = data[HeaderPatternCount];
    const bool turboSound = n != 32 && version >= '7' && version <= '9';
    std::vector<int> played;
    for (int k = 0; k < MaxPositions; ++k) {
        if (HeaderPositions + k >= size) return "the position list runs past the end of the file";
        const uint8_t b = data[size_t(HeaderPositions + k)];
        if (b == 255) break;
        // The partner's number, as in ImportPT3: with 30 patterns, a byte of 36 names pattern 12
        // and gives 17.
        const int d = n - b / 3 - 1;
        if (turboSound && (d < 0 || d >= MaxPatterns)) {
            if (k == 0)
                return "the first position names pattern " + std::to_string(b / 3) +
                       ", which the Turbo Sound numbering of " + std::to_string(n) + " patterns does not hold";
            break;
        }
        played.push_back(b / 3);
    }
    // Each channel is read with a fresh stream and a scratch row; only the offset behind the cell
    // matters. Command parameters are not included, because ReadPT3CellBytes stops at the ending
    // byte.
    return FindPlayedDamage(data, size, data[HeaderLoop], PatternTable(data), played, [&](int channel, int64_t offset) {
        ChannelStream stream;
        stream.Offset = offset;
        PatternRow row;
        uint8_t noise = 0;
        ReadPT3CellBytes(data, stream, row, channel, noise);
        return stream.Offset;
    });
}

bool HasPt3Identification(std::span<const uint8_t> bytes) {
    return OpensWith(bytes, Pt3Identification) || OpensWith(bytes, Pt3SecondIdentification);
}

void ImportPT3(const ModuleBuffer& data, int32_t size, Module& module, ModulePtr& second,
               const YesNoQuestion& askTurboSound) {
    second.reset();
    const uint8_t version = data[HeaderVersion];
    const std::span<const uint8_t> bytes(data.data(), data.size());
    if (OpensWith(bytes, Pt3Identification))
        module.CompatLevel = (version >= '0' && version <= '5') ? 0 : (version >= '7' && version <= '9') ? 2 : 1;
    else if (OpensWith(bytes, Pt3SecondIdentification))
        module.CompatLevel = 1;
    else
        module.CompatLevel = 0;

    module.Title = TextAt(data, HeaderTitle, 32);
    module.Author = TextAt(data, HeaderAuthor, 32);
    module.NoteTable = data[HeaderNoteTable];
    module.StartDelay = data[HeaderDelay];
    module.LoopPosition = data[HeaderLoop];
    module.Positions.fill(0);

    module.Ornaments[0].reset();
    for (int i = 1; i < MaxOrnaments; ++i) {
        const int32_t at = WordAt(data, HeaderOrnaments + 2 * i);
        // An offset of 0 marks an absent entry and leaves the slot empty.
        module.Ornaments[size_t(i)] = at ? DecodeOrnament(data, at) : nullptr;
    }
    for (int i = 1; i <= MaxSamples; ++i) {
        const int32_t at = WordAt(data, HeaderSamples + 2 * i);
        module.Samples[size_t(i)] = at ? DecodeSample(data, at) : nullptr;
    }
    for (auto& p : module.Patterns) p.reset();

    int n = data[HeaderPatternCount];
    // The order of the operands matters: a file of version 3.7 to 3.9 that qualifies by its count
    // raises no question, and a Yes for 3.6 sets n to 48 before it is used below.
    const bool twoModules =
        (n != 32 && version >= '7' && version <= '9') || CheckPT36TurboSound(data, size, n, askTurboSound);
    // Copied after the ornaments and samples are in place, so both modules have them, and while
    // the pattern slots are empty, so DecodePT3Pattern does not return early for the second
    // module.
    if (twoModules) second = CopyModule(module);

    int k = 0;
    for (; !EndOfPositions(data, k); ++k) {
        const int p = data[size_t(HeaderPositions + k)] / 3;
        if (!twoModules) {
            module.Positions[size_t(k)] = p;
            DecodePT3Pattern(data, module, p, p);
            continue;
        }
        // Patterns pair up from both ends of the file. With n = 30 and p = 20, d is 9: the first
        // module decodes file pattern 20, the second file pattern 9, and both store it as number
        // 9.
        const int d = n - p - 1;
        if (d < 0 || d >= MaxPatterns) break;
        module.Positions[size_t(k)] = d;
        second->Positions[size_t(k)] = d;
        DecodePT3Pattern(data, *second, d, d);
        DecodePT3Pattern(data, module, d, p);
        // Needs both patterns decoded. For a position that repeats a pattern it runs again,
        // without bringing in a new speed.
        ExchangeSpeeds(*module.Patterns[size_t(d)], *second->Patterns[size_t(d)]);
    }
    // After an early break, k is the number of positions stored so far, so the list ends before
    // the rejected one.
    module.PositionCount = k;
    if (second) second->PositionCount = k;
}

}  // namespace halvaren
