#include "module/module.h"

namespace halvaren {

ModulePtr CreateModule() { return std::make_unique<TModule>(); }

void NewPattern(std::unique_ptr<TModulePattern>& pattern) {
    auto fresh = std::make_unique<TModulePattern>();
    fresh->Length = 64;
    pattern = std::move(fresh);
}

ModulePtr CopyModule(const TModule& source) {
    auto copy = CreateModule();
    copy->Title = source.Title;
    copy->Author = source.Author;
    copy->NoteTable = source.NoteTable;
    copy->StartDelay = source.StartDelay;
    copy->Positions = source.Positions;
    copy->PositionCount = source.PositionCount;
    copy->LoopPosition = source.LoopPosition;
    copy->CompatLevel = source.CompatLevel;
    for (size_t i = 0; i < source.Samples.size(); ++i)
        if (source.Samples[i]) copy->Samples[i] = std::make_unique<TModuleSample>(*source.Samples[i]);
    for (size_t i = 0; i < source.Ornaments.size(); ++i)
        if (source.Ornaments[i]) copy->Ornaments[i] = std::make_unique<TModuleOrnament>(*source.Ornaments[i]);
    return copy;
}

}  // namespace halvaren
