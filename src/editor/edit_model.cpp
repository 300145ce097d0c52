/*
 * Keeps the editor's map as a grid of tile bytes plus a list of off-grid items, converts between
 * that and a map file's flat item list, and applies edits with bounded undo and redo. Every edit
 * builds a changed copy and hands it to apply, which drops edits that change nothing, saves the
 * old map for undo unless a stroke is open, and clears redo. A stroke snapshots the map at
 * begin_stroke and pushes that one snapshot at end_stroke, so a whole drag undoes as a single
 * step.
 */
#include "editor/edit_model.h"

#include <cmath>
#include <cstring>

namespace ifold {

namespace {

// Accepts only whole values from 1 to kTileKinds: 4.0 passes, while 4.5 and 0.0 fail. NaN fails
// every comparison.
bool whole_tile(float type) {
  return type >= 1.0f && type <= static_cast<float>(kTileKinds) && std::floor(type) == type;
}

// The cell whose centre is exactly (x, z), or -1.
int centre_cell(float x, float z) {
  if (!std::isfinite(x) || !std::isfinite(z)) return -1;
  // Rounding to the nearest cell and then comparing exactly with that cell's centre keeps only
  // items standing on a centre. A point half a cell off rounds to a neighbour whose centre
  // differs, so it is refused.
  const float cf = (x + 60.0f) / mapc::kCell, rf = (60.0f - z) / mapc::kCell;
  if (cf < 0 || rf < 0 || cf > kEditGrid - 1 || rf > kEditGrid - 1) return -1;
  const int c = static_cast<int>(std::lround(cf)), r = static_cast<int>(std::lround(rf));
  if (mapc::cell_x(c) != x || mapc::cell_z(r) != z) return -1;
  return r * kEditGrid + c;
}

bool valid_spot(Spot s) { return s.col2 >= 0 && s.row2 >= 0 && s.col2 < kEditSpots && s.row2 < kEditSpots; }

// A spot's cell is half its lattice coordinates. Callers use this only for spots where on_cell is
// true.
std::size_t cell_index(Spot s) { return static_cast<std::size_t>((s.row2 / 2) * kEditGrid + s.col2 / 2); }

}  // namespace

const char* tile_name(int type) {
  static const char* const kNames[kTileKinds + 1] = {
      "nothing",          "brick",           "concrete",       "water block",     "bush",
      "upper half brick", "lower half brick", "left half brick", "right half brick", "concrete K",
      "concrete L",       "concrete M",      "concrete N"};
  return type >= 0 && type <= kTileKinds ? kNames[type] : "unknown item";
}

bool EditMap::operator==(const EditMap& o) const {
  // Extras are compared with memcmp, so a NaN position, which never equals itself under ==, still
  // matches its own bytes.
  return cells == o.cells && theme == o.theme && roster == o.roster && extras.size() == o.extras.size() &&
         (extras.empty() || std::memcmp(extras.data(), o.extras.data(), extras.size() * sizeof(mapc::Entry)) == 0);
}

std::vector<mapc::Entry> EditMap::entries() const {
  std::vector<mapc::Entry> out;
  for (int r = 0; r < kEditGrid; ++r)
    for (int c = 0; c < kEditGrid; ++c)
      if (const int t = cell(r, c)) out.push_back({mapc::cell_x(c), mapc::cell_z(r), static_cast<float>(t)});
  out.insert(out.end(), extras.begin(), extras.end());
  return out;
}

EditMap EditMap::from_entries(const std::vector<mapc::Entry>& entries, int theme, int roster) {
  EditMap m;
  m.theme = theme;
  m.roster = roster;
  for (const mapc::Entry& e : entries) {
    const int cell = whole_tile(e.type) ? centre_cell(e.x, e.z) : -1;
    // The first item on a free centre takes the cell. A second item on the same centre stays an
    // extra, so it is not lost.
    if (cell >= 0 && m.cells[static_cast<std::size_t>(cell)] == 0) {
      m.cells[static_cast<std::size_t>(cell)] = static_cast<std::uint8_t>(e.type);
    } else {
      m.extras.push_back(e);
    }
  }
  return m;
}

EditResult EditModel::apply(const EditMap& next) {
  // An edit that changes nothing returns before touching history, so repeating the same paint
  // during a drag keeps redo intact.
  if (next == map_) return {};
  if (!stroke_) {
    // Inside a stroke, the snapshot taken at begin_stroke is the single undo step, and end_stroke
    // pushes it.
    undo_.push_back(map_);
    if (undo_.size() > kUndoSteps) undo_.pop_front();
  }
  redo_.clear();
  map_ = next;
  return {EditResult::changed, {}};
}

EditResult EditModel::paint(Spot s, int type) {
  if (!valid_spot(s)) return {EditResult::refused, "that place is outside the field"};
  if (type < 1 || type > kTileKinds) return {EditResult::refused, "no such tile"};
  const mapc::Entry item{s.x(), s.z(), static_cast<float>(type)};
  int row = 0, column = 0;
  const char* what = "";
  if (mapc::covers_kept_cell(item, row, column, what))
    return {EditResult::refused, std::string("a ") + tile_name(type) + " there would cover " + what + " (row " +
                                     std::to_string(row) + ", column " + std::to_string(column) +
                                     "), which must stay free"};
  if (!mapc::builds_inside_field(item))
    return {EditResult::refused, std::string("a ") + tile_name(type) + " there would reach outside the field"};
  EditMap next = map_;
  if (s.on_cell()) {
    next.cells[cell_index(s)] = static_cast<std::uint8_t>(type);
  } else {
    // An off-centre item replaces any extra at exactly that position, whatever its type, so
    // painting the same spot twice leaves one item.
    std::erase_if(next.extras, [&](const mapc::Entry& e) { return e.x == item.x && e.z == item.z; });
    next.extras.push_back(item);
  }
  return apply(next);
}

EditResult EditModel::erase(Spot s) {
  if (!valid_spot(s)) return {EditResult::refused, "that place is outside the field"};
  EditMap next = map_;
  if (s.on_cell()) next.cells[cell_index(s)] = 0;
  // Extras at the spot are removed even on a centre, because a loaded file may hold a second item
  // there.
  std::erase_if(next.extras, [&](const mapc::Entry& e) { return e.x == s.x() && e.z == s.z(); });
  return apply(next);
}

EditResult EditModel::set_theme(int theme) {
  if (theme < 1 || theme > kEditThemes) return {EditResult::refused, "no such ground"};
  EditMap next = map_;
  next.theme = theme;
  return apply(next);
}

EditResult EditModel::set_roster(int roster) {
  if (roster < 0 || roster >= kEditRosters) return {EditResult::refused, "no such roster"};
  EditMap next = map_;
  next.roster = roster;
  return apply(next);
}

void EditModel::begin_stroke() {
  if (stroke_) return;
  stroke_ = true;
  stroke_start_ = map_;
}

void EditModel::end_stroke() {
  if (!stroke_) return;
  stroke_ = false;
  // A stroke that left the map as it was adds no undo step.
  if (stroke_start_ == map_) return;
  undo_.push_back(stroke_start_);
  if (undo_.size() > kUndoSteps) undo_.pop_front();
}

bool EditModel::undo() {
  // Closing an open stroke first makes the drag one step, so undo reverts all of it.
  end_stroke();
  if (undo_.empty()) return false;
  redo_.push_back(map_);
  map_ = undo_.back();
  undo_.pop_back();
  return true;
}

bool EditModel::redo() {
  end_stroke();
  if (redo_.empty()) return false;
  undo_.push_back(map_);
  map_ = redo_.back();
  redo_.pop_back();
  return true;
}

std::string EditModel::check(const std::string& name) const {
  mapc::Design d;
  d.entries = map_.entries();
  for (int r = 0; r < kEditGrid; ++r)
    for (int c = 0; c < kEditGrid; ++c)
      if (map_.cell(r, c)) d.origins.push_back({r, c, 0});
  // An extra item is named by the cell nearest to it.
  for (const mapc::Entry& e : map_.extras) {
    const auto near = [](float v) {
      if (!std::isfinite(v)) return 0;
      const float k = std::round(v / mapc::kCell);
      return static_cast<int>(k < 0 ? 0 : (k > kEditGrid - 1 ? kEditGrid - 1 : k));
    };
    // The row comes from z and the column from x. Clamping inside near keeps an item off the
    // field, or one with a NaN coordinate, naming a real cell.
    d.origins.push_back({near(60.0f - e.z), near(e.x + 60.0f), 0});
  }
  std::string error;
  if (mapc::validate(d, name, error)) return {};
  return error;
}

}  // namespace ifold
