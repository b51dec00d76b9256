#pragma once

#include <cstddef>
#include <functional>

/// Calls render(i) for every i below `count` on up to `threads` threads, which take the
/// images in order, and returns when every call has returned. After a call throws, images
/// not yet begun are skipped, and the exception of the lowest i that threw is rethrown
/// here, so that which failure a run reports does not depend on timing.
void renderImagesInParallel(std::size_t count, unsigned threads,
                            const std::function<void(std::size_t)>& render);
