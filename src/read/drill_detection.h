#pragma once

#include <cstddef>
#include <string_view>

/// How much of an input's start tells whether it is a drill file.
constexpr std::size_t kDrillDetectionBytes = 65536;

/// True when `start`, the first bytes of an input, begin a drill file: its first line that
/// is not a `;` comment is `M48`, a lone `%`, `M71`, `M72`, a unit line, a tool (`T1`,
/// `T01C0.8`) or a coordinate (`X...`, `Y...`), and none of its command lines holds a
/// Gerber word's `*` or a `%FS` or `%MO` parameter.
bool startsDrillFile(std::string_view start);
