/*
 * Keeps a run's outputs in the order added and commits them in two passes, the second starting
 * only once every prepare() has succeeded.
 */
#include "output/pending_outputs.h"

OutputFile& PendingOutputs::add(const std::string& name) {
  return *outputs.emplace_back(std::make_unique<OutputFile>(name));
}

void PendingOutputs::commit() {
  for (const std::unique_ptr<OutputFile>& output : outputs)
    if (!output->prepare()) throw cannotWrite(output->name());
  for (const std::unique_ptr<OutputFile>& output : outputs)
    if (!output->commit()) throw cannotWrite(output->name());
  outputs.clear();
}
