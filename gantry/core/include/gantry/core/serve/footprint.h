// What a tool call may read and change.
//
// The tool pipeline lets the calls of one reply that touch different things run side by side; a
// handler may say what one call touches from its final arguments (`EffectHandler::footprint`),
// else the tool's own `Footprint` holds. How paths are normalised and which two footprints
// conflict belong to the tool pipeline, not here.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace gantry_core::serve {

// What a footprint names.
struct Reach {
  struct Paths {
    std::vector<std::string> paths;  // exactly these file-system paths
    bool operator==(const Paths&) const = default;
  };
  struct Anything {
    bool operator==(const Anything&) const = default;
  };
  std::variant<Paths, Anything> value = Anything{};

  static Reach anything() { return Reach{Anything{}}; }
  static Reach of_paths(std::vector<std::string> paths) { return Reach{Paths{std::move(paths)}}; }
  bool operator==(const Reach&) const = default;
};

struct Touches {
  // Reads what the reach names and changes nothing.
  struct Reads {
    Reach reach;
    bool operator==(const Reads&) const = default;
  };
  // May read and change what the reach names.
  struct Writes {
    Reach reach;
    bool operator==(const Writes&) const = default;
  };
  // Names nothing it reads or changes.
  struct Independent {
    bool operator==(const Independent&) const = default;
  };
  std::variant<Reads, Writes, Independent> value = Writes{};

  static Touches reads(Reach reach) { return Touches{Reads{std::move(reach)}}; }
  static Touches writes(Reach reach) { return Touches{Writes{std::move(reach)}}; }
  static Touches independent() { return Touches{Independent{}}; }
  bool operator==(const Touches&) const = default;
};

// One `Touches` value: on a tool entity what its calls touch when they cannot say more, on a
// call what it touches as the gate sees it. The default touches anything.
struct Footprint {
  Touches touches = Touches::writes(Reach::anything());
  bool operator==(const Footprint&) const = default;
};

}  // namespace gantry_core::serve
