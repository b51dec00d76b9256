#include "read/aperture_index.h"

#include <iterator>

void ApertureIndex::reset() {
  byDCode.clear();
  definedProgress = {};
  byName.clear();
  templateProgress = {};
}

template <typename List, typename Iterator, typename Add>
void ApertureIndex::catchUp(List& list, Progress<Iterator>& progress, Add add) {
  Iterator next = progress.count == 0 ? list.begin() : std::next(progress.last);
  for (; next != list.end(); ++next) {
    add(*next);
    progress.last = next;
    ++progress.count;
  }
}

Aperture* ApertureIndex::firstDefined(std::list<Aperture>& ad_apertures, int DCode) {
  // A D code is read only when the element that carries it is complete, and elements
  // keep their D code from then on, so the first element indexed for a code stays the
  // first one in the list.
  catchUp(ad_apertures, definedProgress,
          [this](Aperture& aperture) { byDCode.try_emplace(aperture.DCode, &aperture); });
  const auto found = byDCode.find(DCode);
  return found == byDCode.end() ? nullptr : found->second;
}

const std::vector<const Aperture*>& ApertureIndex::templatesNamed(
    const std::list<Aperture>& macro_apertures, const std::string& name) {
  catchUp(macro_apertures, templateProgress,
          [this](const Aperture& templ) { byName[templ.nameMacro].push_back(&templ); });
  static const std::vector<const Aperture*> none;
  const auto found = byName.find(name);
  return found == byName.end() ? none : found->second;
}
