// The level editor's model: the map being edited (a grid of cells, the items
// placed off the grid, the ground theme and the roster), the edits a player
// makes on it, undo and redo, and the checks the level compiler makes.
// Nothing here draws or reads input; the editor screen drives it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "world/map_design.h"

namespace ifold {

constexpr int kEditGrid = mapc::kGridSize;   // 13 cells a side
constexpr int kEditSpots = 2 * kEditGrid - 1;  // 25 half-cell steps a side (cell centres and the points between)
constexpr int kTileKinds = 12;                 // types 1..12 of the map format
constexpr int kEditThemes = 3;                 // 1 standard, 2 sand, 3 snow
constexpr int kEditRosters = 10;               // 0..9
constexpr std::size_t kUndoSteps = 1000;       // the oldest steps go beyond this

// One map as the editor holds it.
struct EditMap {
  std::array<std::uint8_t, kEditGrid * kEditGrid> cells{};  // row-major; 0 empty, else a type 1..12
  std::vector<mapc::Entry> extras;  // items off the cell centres (or a second item on one), in file order
  int theme = 1;
  int roster = 1;
  // Items compare by their bytes, so a map holding a position that is no
  // number (from a damaged file) still equals itself.
  bool operator==(const EditMap& o) const;

  int cell(int row, int column) const { return cells[static_cast<std::size_t>(row * kEditGrid + column)]; }
  // The items in the map file's order: the grid row by row, then the extras.
  std::vector<mapc::Entry> entries() const;
  // The editor's view of a map file's items: an item with a whole type 1..12
  // on an empty cell's centre goes into the grid, every other one (off the
  // centres, a second item on a cell, an unknown type) stays an extra.
  static EditMap from_entries(const std::vector<mapc::Entry>& entries, int theme, int roster);
};

// A place on the editor's lattice of half-cell steps: col2 and row2 in 0..24,
// x = -60 + 5 col2, z = 60 - 5 row2. Both even: a cell's centre.
struct Spot {
  int col2 = 12;
  int row2 = 12;
  bool on_cell() const { return col2 % 2 == 0 && row2 % 2 == 0; }
  float x() const { return -60.0f + 5.0f * static_cast<float>(col2); }
  float z() const { return 60.0f - 5.0f * static_cast<float>(row2); }
  bool operator==(const Spot&) const = default;
};

// What an edit did: changed the map, changed nothing, or was refused (`why`).
struct EditResult {
  enum Kind { changed, unchanged, refused } kind = unchanged;
  std::string why;
};

// The tile kinds' names ("brick", "upper half brick", "concrete K"...), 1..12.
const char* tile_name(int type);

class EditModel {
 public:
  EditModel() = default;
  // Starts over on `map`: no history, and it counts as saved.
  explicit EditModel(const EditMap& map) : map_(map), saved_(map) {}

  const EditMap& map() const { return map_; }

  // Places an item of `type` (1..12) at the spot: on a cell's centre it fills
  // the cell; elsewhere it becomes an extra item, replacing one of any kind
  // placed at that very spot. Refused when it would cover a spawn cell, the
  // base or its wall, or reach outside the field.
  EditResult paint(Spot s, int type);
  // Removes what stands at the spot: the cell's item on a centre, and the
  // extra items placed exactly there. Always allowed (it is how a loaded
  // map's faults are mended).
  EditResult erase(Spot s);
  EditResult set_theme(int theme);    // 1..3
  EditResult set_roster(int roster);  // 0..9

  // The edits between begin and end are one step of undo (a drag of the
  // mouse). Outside a stroke every change is a step of its own.
  void begin_stroke();
  void end_stroke();
  bool in_stroke() const { return stroke_; }

  bool undo();
  bool redo();
  std::size_t undo_steps() const { return undo_.size(); }
  std::size_t redo_steps() const { return redo_.size(); }

  // Whether the map differs from the one last saved (or loaded).
  bool unsaved() const { return map_ != saved_; }
  void mark_saved() { saved_ = map_; }

  // "" when the game can play the map, else what the level compiler's check
  // says about it, with `name` at its start.
  std::string check(const std::string& name) const;

 private:
  EditResult apply(const EditMap& next);

  EditMap map_;
  EditMap saved_;
  std::deque<EditMap> undo_;
  std::deque<EditMap> redo_;
  bool stroke_ = false;
  EditMap stroke_start_;
};

}  // namespace ifold
