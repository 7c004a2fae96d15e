/*
 * Turns the bytes of an STP file into a module. Run walks the position list and decodes one module
 * pattern for each distinct pair of file pattern and transposition, with DecodeSkipRows deciding
 * which channel is due on a row and ReadEvent consuming its bytes. The events also mark the
 * samples and ornaments they name, so those are decoded last and only where used. FindSTPDamage
 * follows the same pairing and uses the same event reader to test a file before it is imported.
 */
#include "stp_import.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "skip_rows.h"
#include "structure_check.h"

namespace halvaren {

namespace {

constexpr int HeaderDelay = 0;
// The words at 1, 3, 5 and 7 are offsets to the position list and the tables, not the data itself.
constexpr int HeaderPositions = 1;
constexpr int HeaderPatternTable = 3;
constexpr int HeaderOrnaments = 5;
constexpr int HeaderSamples = 7;
constexpr int HeaderIdentification = 10;
constexpr int HeaderTitle = 38;
constexpr int HeaderBytes = 10;  // the speed and the four offsets; identification and title may be absent

struct StpImport {
    const ModuleBuffer& Data;
    Module& Target;
    std::array<bool, 16> SampleUsed{};
    std::array<bool, 16> OrnamentUsed{};
    std::array<int8_t, 3> Glissando{};  // g of each channel, carried from pattern to pattern

    void DecodePattern(ModulePattern& pattern, int p, uint8_t transposition) {
        const int64_t at = WordAt(Data, HeaderPatternTable) + 6 * int64_t(p);
        std::array<SkipStream, 3> streams;
        for (int ch = 0; ch < 3; ++ch) streams[size_t(ch)].Offset = WordAt(Data, at + 2 * ch);
        auto readEvent = [&](int ch, PatternRow& row, SkipStream& s) { ReadEvent(ch, row, s, transposition); };
        pattern.Length = DecodeSkipRows(Data, streams, pattern, readEvent, [](PatternRow&) {});
    }

    void ReadEvent(int ch, PatternRow& row, SkipStream& s, uint8_t transposition) {
        PatternCell& cell = row.Cells[size_t(ch)];
        int8_t& g = Glissando[size_t(ch)];
        // Set when the event picks an ornament or envelope, or has a zero glissando; any of these
        // ends a glissando still running in the channel.
        bool changed = false;
        auto next = [&] { return ByteAt(Data, s.Offset++); };
        auto slide = [&](int8_t d) {
            cell.CommandDelay = 1;
            cell.Command = d > 0 ? CellCommand::SlideUp : CellCommand::SlideDown;
            cell.CommandParam = uint8_t(d > 0 ? d : -d);
        };
        while (s.Offset < ModuleBufferSize) {
            const uint8_t b = next();
            if (b == 0x00) continue;
            if (b <= 0x60) {
                // The sum wraps at 256, which makes a byte of 0xFE a transposition of -2: b = 13
                // gives 12 + 254 = 266, stored as 10. A result below 0 wraps to a high number and
                // is held at 95.
                const uint8_t note = uint8_t(b - 1 + transposition);
                cell.Note = note > 95 ? 95 : note;
                if (changed) {
                    // Cleared so that the block after the loop does not add a stop command: the
                    // glissando simply does not carry over to the new note.
                    changed = false;
                    g = 0;
                } else if (g != 0 && cell.Command == CellCommand::None) {
                    // A running glissando is written out again for each plain note, unless the
                    // event has set a command itself.
                    slide(g);
                }
                break;
            }
            if (b <= 0x6F) {
                cell.Sample = uint8_t(b - 0x60);
                SampleUsed[cell.Sample] = true;
            } else if (b <= 0x7F) {
                cell.Ornament = uint8_t(b - 0x70);
                cell.Envelope = 15;
                OrnamentUsed[cell.Ornament] = true;
                changed = true;
            } else if (b <= 0xBF) {
                // The skip is the number of rows passed over, 0 to 63: with 3, an event on row 0
                // is followed by one on row 4.
                s.Skip = b - 0x80;
            } else if (b == 0xC0) {
                cell.Envelope = 15;
                cell.Ornament = 0;
                changed = true;
            } else if (b <= 0xCF) {
                // 0xC1 to 0xCE give 1 to 14. 0xCF cannot give 15, the value that the codes without
                // an envelope write, so it is mapped to 7.
                cell.Envelope = b == 0xCF ? 7 : uint8_t(b - 0xC0);
                row.RowEnvelopePeriod = next();
                cell.Ornament = 0;
                changed = true;
            } else if (b <= 0xDF) {
                cell.Note = NoteSoundOff;
                break;
            } else if (b <= 0xEF) {
                break;
            } else if (b == 0xF0) {
                const int8_t d = int8_t(next());
                if (d == 0) {
                    changed = true;
                } else {
                    g = d;
                    slide(d);
                }
            } else {
                // 0xF1 to 0xFF run downwards, from volume 15 to 1.
                cell.VolumeLevel = uint8_t(256 - b);
            }
        }
        // Reached with the flag set only when the event ended without a note. The glissando stops,
        // and an upward slide of 0 marks the stop in the cell if its command is still free.
        if (changed && g != 0) {
            g = 0;
            if (cell.Command == CellCommand::None) {
                cell.Command = CellCommand::SlideUp;
                cell.CommandDelay = 0;
                cell.CommandParam = 0;
            }
        }
    }

    std::unique_ptr<ModuleOrnament> DecodeOrnament(int c) const {
        const int64_t at = WordAt(Data, WordAt(Data, HeaderOrnaments) + 2 * c);
        auto orn = std::make_unique<ModuleOrnament>();
        orn->Loop = ByteAt(Data, at);
        orn->Length = ByteAt(Data, at + 1);
        for (int j = 0; j < orn->Length; ++j) orn->Offsets[size_t(j)] = int8_t(ByteAt(Data, at + 2 + j));
        return orn;
    }

    std::unique_ptr<ModuleSample> DecodeSample(int c) const {
        // The sample table begins with sample 1, hence c - 1; the ornament table has an entry for
        // 0.
        const int64_t at = WordAt(Data, WordAt(Data, HeaderSamples) + 2 * (c - 1));
        auto smp = std::make_unique<ModuleSample>();
        const uint8_t loop = ByteAt(Data, at);
        smp->Loop = loop;
        smp->Length = std::min<uint8_t>(ByteAt(Data, at + 1), MaxSampleTicks);
        for (int t = 0; t < smp->Length; ++t) {
            const int64_t p = at + 2 + 4 * t;
            const uint8_t b0 = ByteAt(Data, p), b1 = ByteAt(Data, p + 1);
            SampleTick& tick = smp->Ticks[size_t(t)];
            tick.Amplitude = b0 & 15;
            tick.ToneOn = !(b0 & 0x10);
            tick.NoiseOn = !(b0 & 0x80);
            tick.EnvelopeOn = b1 & 1;
            // The field is kept only when the tick uses envelope or noise; otherwise the offset is
            // 0.
            tick.Offset = (tick.EnvelopeOn || tick.NoiseOn) ? Signed5(b1 >> 1) : 0;
            tick.ToneShift = int16_t(WordAt(Data, p + 2));
        }
        if (loop >= 128) {
            // No loop: the sample ends on a silent tick that repeats.
            if (smp->Length == MaxSampleTicks) smp->Length = MaxSampleTicks - 1;
            // A 10-tick sample gets its silent tick at index 10, loops there and has length 11. A
            // full 64-tick sample gives up its last tick to stay inside the table.
            smp->Ticks[smp->Length] = SampleTick{};
            smp->Loop = smp->Length;
            smp->Length = uint8_t(smp->Length + 1);
        }
        return smp;
    }

    void Run() {
        // The 28 bytes of identification end where the title begins (10 + 28 = 38); without them
        // the title bytes may be other data.
        if (std::memcmp(Data.data() + HeaderIdentification, STPIdentification, 28) == 0) {
            Target.Title = TextAt(Data, HeaderTitle, 25);
        } else {
            Target.Title.clear();
        }
        const int32_t positions = WordAt(Data, HeaderPositions);
        Target.Author.clear();
        Target.NoteTable = 1;
        Target.StartDelay = Data[HeaderDelay];
        Target.LoopPosition = ByteAt(Data, positions + 1);

        for (auto& o : Target.Ornaments) o.reset();
        for (auto& s : Target.Samples) s.reset();
        for (auto& p : Target.Patterns) p.reset();

        std::vector<std::pair<int, uint8_t>> pairs;  // (pattern, transposition) in the order first met
        const int count = ByteAt(Data, positions);
        int k = 0;
        for (; k < count; ++k) {
            // The list stores pattern numbers times six, the size of a pattern table entry.
            const int p = ByteAt(Data, positions + 2 + 2 * k) / 6;
            const uint8_t t = ByteAt(Data, positions + 3 + 2 * k);
            size_t m = 0;
            while (m < pairs.size() && pairs[m] != std::make_pair(p, t)) ++m;
            // Transposition is worked into the notes while decoding, so file pattern 2 played at 0
            // and at 3 becomes two module patterns.
            if (m == pairs.size()) {
                if (m == size_t(MaxPatterns)) break;
                pairs.emplace_back(p, t);
            }
            Target.Positions[size_t(k)] = int32_t(m);
            auto& slot = Target.Patterns[m];
            if (!slot) {
                NewPattern(slot);
                DecodePattern(*slot, p, t);
            } else {
                // A repeated pattern is not decoded again, so the glissandos it would leave behind
                // are not known; the next new pattern starts without any.
                Glissando.fill(0);
            }
        }
        Target.PositionCount = k;
        if (Target.LoopPosition >= Target.PositionCount) Target.LoopPosition = Target.PositionCount - 1;

        // Has to follow the pattern loop, which sets the flags. Number 0 stays empty in both
        // tables.
        for (int c = 1; c < 16; ++c) {
            if (OrnamentUsed[size_t(c)]) Target.Ornaments[size_t(c)] = DecodeOrnament(c);
            if (SampleUsed[size_t(c)]) Target.Samples[size_t(c)] = DecodeSample(c);
        }
    }
};

}  // namespace

std::string FindSTPDamage(const ModuleBuffer& data, int32_t size) {
    using namespace detail;
    if (size < HeaderBytes) return HeaderCut(size, HeaderBytes);
    const int64_t positions = WordAt(data, HeaderPositions);
    if (positions >= size) return "the position list starts past the end of the file";
    const int count = ByteAt(data, positions);
    if (count == 0) return "the position list is empty";
    // Two bytes, count and loop, precede entries of two bytes each: a list of 20 takes 42 bytes.
    if (positions + 2 + 2 * int64_t(count) > size) return "the position list runs past the end of the file";
    std::vector<int> played;
    std::vector<std::pair<int, uint8_t>> pairs;
    for (int k = 0; k < count; ++k) {
        const std::pair<int, uint8_t> pair{ByteAt(data, positions + 2 + 2 * k) / 6, ByteAt(data, positions + 3 + 2 * k)};
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) {
            // Stops at the same position as Run, so the loop and the patterns are checked against
            // the list the import would keep.
            if (pairs.size() == size_t(MaxPatterns)) break;
            pairs.push_back(pair);
        }
        played.push_back(pair.first);
    }
    const int loop = ByteAt(data, positions + 1);
    // Stricter than Run, which moves such a loop to the last position.
    if (loop >= int(played.size())) return LoopPastEnd(loop, int(played.size()));
    std::vector<PatternStarts> starts;
    std::string damage = FindPatternStarts(data, size, WordAt(data, HeaderPatternTable), played, starts);
    if (!damage.empty()) return damage;
    Module unused;  // the event reader writes only into the row it is given
    StpImport reader{data, unused};
    return FindFirstRowDamage(data, size, starts, [&](int channel, int64_t offset) {
        SkipStream stream;
        stream.Offset = offset;
        PatternRow row;
        // The transposition can be 0 because it changes the note stored, not the number of bytes
        // read.
        reader.ReadEvent(channel, row, stream, 0);
        return stream.Offset;
    });
}

bool ImportSTP(const ModuleBuffer& data, Module& module) {
    StpImport{data, module}.Run();
    return true;
}

}  // namespace halvaren
