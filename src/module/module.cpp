/*
 * Makes fresh module records: an empty pattern put into a slot, and a module copy that leaves the
 * patterns out.
 */
#include "module/module.h"

namespace halvaren {

void NewPattern(std::unique_ptr<ModulePattern>& pattern) {
    auto fresh = std::make_unique<ModulePattern>();
    fresh->Length = 64;
    // Built in full first, so a failed allocation leaves the slot's old pattern in place.
    pattern = std::move(fresh);
}

ModulePtr CopyModule(const Module& source) {
    auto copy = std::make_unique<Module>();
    copy->Title = source.Title;
    copy->Author = source.Author;
    copy->NoteTable = source.NoteTable;
    copy->StartDelay = source.StartDelay;
    copy->Positions = source.Positions;
    copy->PositionCount = source.PositionCount;
    copy->LoopPosition = source.LoopPosition;
    copy->CompatLevel = source.CompatLevel;
    // The slots own their records, so each filled one is duplicated; an empty one stays null.
    for (size_t i = 0; i < source.Samples.size(); ++i)
        if (source.Samples[i]) copy->Samples[i] = std::make_unique<ModuleSample>(*source.Samples[i]);
    for (size_t i = 0; i < source.Ornaments.size(); ++i)
        if (source.Ornaments[i]) copy->Ornaments[i] = std::make_unique<ModuleOrnament>(*source.Ornaments[i]);
    return copy;
}

}  // namespace halvaren
