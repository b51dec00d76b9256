#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "read/apertures.h"

/// Keyed lookups in the reader's two aperture lists, so that a definition or a selection
/// costs the same however many apertures a file has. Each lookup finds what a walk from
/// the front of the list would find: the first aperture of a D code, and the templates of
/// a name in list order. Between resets the lists only grow, so whatever was appended
/// since the previous lookup is indexed when the next one comes.
class ApertureIndex {
 public:
  /// Forgets everything; the lists have been emptied.
  void reset();
  /// The first element of `ad_apertures` with `DCode`, or none.
  Aperture* firstDefined(std::list<Aperture>& ad_apertures, int DCode);
  /// The elements of `macro_apertures` named `name`, in list order.
  const std::vector<const Aperture*>& templatesNamed(const std::list<Aperture>& macro_apertures,
                                                     const std::string& name);

 private:
  /// How far a list has been indexed: its first `count` elements, the last at `last`.
  template <typename Iterator>
  struct Progress {
    std::size_t count = 0;
    Iterator last;
  };

  /// Calls `add` for each element appended to `list` since the previous catch-up.
  template <typename List, typename Iterator, typename Add>
  static void catchUp(List& list, Progress<Iterator>& progress, Add add);

  std::unordered_map<int, Aperture*> byDCode;
  Progress<std::list<Aperture>::iterator> definedProgress;
  std::unordered_map<std::string, std::vector<const Aperture*>> byName;
  Progress<std::list<Aperture>::const_iterator> templateProgress;
};
