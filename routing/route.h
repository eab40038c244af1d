#pragma once

// How routing is spoken of inside the program: eight inputs and eight
// outputs, numbered 0..7 (shown to people as 1..8); an output's source is an
// input or kNoSource. The link and the protocols have numbers of their own
// and convert at their edges.

#include <array>

namespace corvane::routing {

inline constexpr int kPorts = 8;

// An output's source: an input 0..7, or kNoSource.
using Source = int;
inline constexpr Source kNoSource = -1;

// The source of each output.
using Routing = std::array<Source, kPorts>;

inline constexpr bool IsPort(int number) { return number >= 0 && number < kPorts; }
// `source` as a Source: an input 0..7 stays, anything else is kNoSource.
inline constexpr Source AsSource(int source) { return IsPort(source) ? source : kNoSource; }

} // namespace corvane::routing
