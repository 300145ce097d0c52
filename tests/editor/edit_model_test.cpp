// The editor's model: painting and erasing on and off the grid, the cells the
// game keeps free, undo and redo, and the level compiler's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/edit_model.h"

namespace {

using ifold::EditModel;
using ifold::EditResult;
using ifold::Spot;

Spot cell(int row, int column) { return {2 * column, 2 * row}; }

TEST(EditModel, PaintsCellsAndOffGridItemsInTheMapFilesOrder) {
  EditModel m;
  EXPECT_EQ(m.paint(cell(5, 3), 2).kind, EditResult::changed);
  EXPECT_EQ(m.paint(cell(1, 9), 1).kind, EditResult::changed);
  EXPECT_EQ(m.paint({5, 8}, 4).kind, EditResult::changed);   // x -35, z 20: between cells
  EXPECT_EQ(m.paint({5, 8}, 7).kind, EditResult::changed);   // replaces the bush placed there
  EXPECT_EQ(m.paint({6, 3}, 3).kind, EditResult::changed);   // x -30, z 45: half a cell down
  EXPECT_EQ(m.paint(cell(5, 3), 2).kind, EditResult::unchanged);
  const std::vector<mapc::Entry> want = {{30, 50, 1}, {-30, 10, 2}, {-35, 20, 7}, {-30, 45, 3}};
  EXPECT_EQ(m.map().entries(), want);

  EXPECT_EQ(m.erase({5, 8}).kind, EditResult::changed);
  EXPECT_EQ(m.erase(cell(1, 9)).kind, EditResult::changed);
  EXPECT_EQ(m.erase(cell(1, 9)).kind, EditResult::unchanged);
  EXPECT_EQ(m.map().entries(), (std::vector<mapc::Entry>{{-30, 10, 2}, {-30, 45, 3}}));

  for (const Spot bad : {Spot{-1, 0}, Spot{0, 25}, Spot{25, 3}}) {
    EXPECT_EQ(m.paint(bad, 1).kind, EditResult::refused);
    EXPECT_EQ(m.erase(bad).kind, EditResult::refused);
  }
  EXPECT_EQ(m.paint(cell(3, 3), 0).kind, EditResult::refused);
  EXPECT_EQ(m.paint(cell(3, 3), 13).kind, EditResult::refused);
}

TEST(EditModel, RefusesToCoverTheSpawnsTheBaseAndItsWall) {
  const struct {
    Spot at;
    int type;
    const char* says;
  } cases[] = {
      {cell(0, 0), 1, "an enemy spawn cell (row 0, column 0)"},
      {cell(0, 6), 4, "an enemy spawn cell (row 0, column 6)"},  // a bush too
      {cell(0, 12), 3, "an enemy spawn cell (row 0, column 12)"},
      {cell(12, 4), 2, "a player spawn cell (row 12, column 4)"},
      {cell(12, 8), 9, "a player spawn cell (row 12, column 8)"},
      {cell(12, 6), 1, "the base cell"},
      {cell(11, 5), 6, "a base wall cell (row 11, column 5)"},
      {cell(11, 7), 1, "a base wall cell (row 11, column 7)"},
      {{1, 0}, 1, "an enemy spawn cell (row 0, column 0)"},    // half a cell right of the corner
      {{1, 1}, 1, "an enemy spawn cell (row 0, column 0)"},    // a full brick reaching into it
      {{15, 23}, 8, "a player spawn cell (row 12, column 8)"},  // off-grid right half brick
  };
  for (const auto& c : cases) {
    EditModel m;
    const EditResult r = m.paint(c.at, c.type);
    EXPECT_EQ(r.kind, EditResult::refused) << c.says;
    EXPECT_NE(r.why.find(c.says), std::string::npos) << r.why;
    EXPECT_TRUE(m.map().entries().empty());
    EXPECT_EQ(m.undo_steps(), 0u);
  }
  // Next to them is fine: a left half brick whose footprint ends at the spawn cell's edge.
  EditModel m;
  EXPECT_EQ(m.paint({3, 0}, 7).kind, EditResult::changed);
  EXPECT_EQ(m.paint(cell(1, 0), 1).kind, EditResult::changed);
}

TEST(EditModel, UndoAndRedoWalkEveryStepBothWays) {
  EditModel m;
  std::vector<ifold::EditMap> seen = {m.map()};
  // 250 changes: cells, off-grid items, erases, ground and roster.
  for (int i = 0; i < 250; ++i) {
    const Spot s = cell(2 + (i / 13) % 8, i % 13);
    EditResult r;
    switch (i % 5) {
      case 0: r = m.paint(s, 1 + i % 12); break;
      case 1: r = m.paint({s.col2 + (s.col2 < 24 ? 1 : -1), s.row2 + 1}, 1 + (i * 7) % 12); break;
      case 2: r = m.set_roster((m.map().roster + 1) % 10); break;
      case 3: r = m.set_theme(m.map().theme % 3 + 1); break;
      default: r = m.erase(cell(2 + ((i - 4) / 13) % 8, (i - 4) % 13)); break;
    }
    if (r.kind == EditResult::changed) seen.push_back(m.map());
  }
  ASSERT_GE(seen.size(), 201u);
  EXPECT_EQ(m.undo_steps(), seen.size() - 1);
  for (size_t k = seen.size() - 1; k > 0; --k) {
    ASSERT_TRUE(m.undo());
    ASSERT_EQ(m.map(), seen[k - 1]) << k;
  }
  EXPECT_FALSE(m.undo());
  for (size_t k = 1; k < seen.size(); ++k) {
    ASSERT_TRUE(m.redo());
    ASSERT_EQ(m.map(), seen[k]) << k;
  }
  EXPECT_FALSE(m.redo());
  // A new change after an undo drops what could be redone.
  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.paint(cell(5, 5), 3).kind, EditResult::changed);
  EXPECT_EQ(m.redo_steps(), 0u);
  EXPECT_FALSE(m.redo());
}

TEST(EditModel, AStrokeIsOneStepAndTheHistoryKeepsItsNewestSteps) {
  EditModel m;
  m.begin_stroke();
  for (int c = 1; c < 12; ++c) m.paint(cell(3, c), 1);
  m.erase(cell(3, 4));
  m.end_stroke();
  EXPECT_EQ(m.undo_steps(), 1u);
  EXPECT_EQ(m.map().entries().size(), 10u);
  m.begin_stroke();
  m.end_stroke();  // a stroke that changed nothing is no step
  EXPECT_EQ(m.undo_steps(), 1u);
  ASSERT_TRUE(m.undo());
  EXPECT_TRUE(m.map().entries().empty());

  EditModel long_one;
  for (size_t i = 0; i < ifold::kUndoSteps + 20; ++i) long_one.set_roster(static_cast<int>(i % 10));
  EXPECT_EQ(long_one.undo_steps(), ifold::kUndoSteps);
  while (long_one.undo()) {
  }
  // The oldest 20 steps went: the first state left is the one the 20th change made.
  EXPECT_EQ(long_one.map().roster, 9);
  EXPECT_TRUE(long_one.unsaved());
}

TEST(EditModel, MapFilesItemsComeBackInTheirOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<mapc::Entry> file = {
      {-60, 50, 1}, {0, 0, 9}, {-55, 15, 5},  // the last one off the grid
      {0, 0, 2},                              // a second item on a filled cell
      {10, 10, 2.5f},                         // not a whole type
      {20, 20, 13},                           // no such type
      {nan, 0, 1},
  };
  const ifold::EditMap m = ifold::EditMap::from_entries(file, 2, 7);
  EXPECT_EQ(m.cell(1, 0), 1);
  EXPECT_EQ(m.cell(6, 6), 9);
  EXPECT_EQ(m.extras.size(), 5u);
  EXPECT_EQ(m.theme, 2);
  EXPECT_EQ(m.roster, 7);
  const std::vector<mapc::Entry> back = m.entries();
  ASSERT_EQ(back.size(), file.size());
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(back[i], file[i]);
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(back[i], file[i]);
  EXPECT_TRUE(std::isnan(back[6].x));
}

TEST(EditModel, ChecksSayWhatTheLevelCompilerWould) {
  EditModel m;
  EXPECT_EQ(m.check("mine"), "");
  // Concrete all along row 10 walls the base off from the enemy spawns.
  for (int c = 0; c < 13; ++c) ASSERT_EQ(m.paint(cell(10, c), 2).kind, EditResult::changed);
  EXPECT_EQ(m.check("mine"),
            "mine: row 0, column 0: the enemy spawn cannot reach the base (concrete and water blocks close every "
            "path; bricks count as passable)");
  ASSERT_EQ(m.paint(cell(10, 3), 1).kind, EditResult::changed);  // bricks can be shot away
  EXPECT_EQ(m.check("mine"), "");

  // What a loaded map brings in: items on kept cells, outside the field, of no kind.
  const struct {
    mapc::Entry item;
    const char* says;
  } loaded[] = {
      {{0, 60, 2}, "row 0, column 6: an enemy spawn cell must stay free, but a concrete covers it (grid row 0"},
      {{-62, 0, 1}, "reaches outside the field"},
      {{std::numeric_limits<float>::infinity(), 0, 1}, "reaches outside the field"},
      {{std::numeric_limits<float>::quiet_NaN(), 0, 1}, "reaches outside the field"},
      {{0, 0, 13}, "type 13 builds nothing"},
  };
  for (const auto& c : loaded) {
    EditModel l(ifold::EditMap::from_entries({c.item}, 1, 1));
    const std::string said = l.check("x");
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.rfind("x: ", 0), 0u) << said;
    EXPECT_FALSE(l.unsaved());
  }
}

}  // namespace
