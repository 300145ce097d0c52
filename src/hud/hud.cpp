/*
 * Builds, lays out and refreshes the heads-up display, and shows the card before each level.
 * build_hud loads the banners, the template plate mesh and the picture atlases, then makes every
 * plate as a hidden copy of that template and sets the placed column to -1. Each update_hud pass
 * retextures plates from game state (firepower, level scores, ranks, score digits, level number,
 * enemies left, lives) and then calls apply_layout. apply_layout moves plates from the kLayout
 * table only when the layout column changes, and turns the compass needles on every pass. free_hud
 * releases all of it and zeroes the handles. The level card borrows the template mesh, so
 * build_hud must already have run.
 */
#include "hud/hud.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/frame.h"
#include "world/data_check.h"

namespace ifold {

// The texture is cut into `frames` frames of frame_w by frame_h. A zero handle is passed to
// fail_file with the file name and "texture".
Handle load_atlas_checked(const char* file, int frame_w, int frame_h, int frames) {
  const Handle t = eng::LoadAnimTexture(file, 1, frame_w, frame_h, 0, frames);
  if (!t) fail_file(file, "texture");
  return t;
}

// A zero frame count picks a plain texture with flag 1. In kPictures, the rows with 0, 0, 0
// (score128.png, the labels, animcu0.png, compas.png) load this way; the others load as atlases.
Handle load_picture_checked(const char* file, int frame_w, int frame_h, int frames) {
  return frames ? load_atlas_checked(file, frame_w, frame_h, frames) : load_texture_checked(file, 1);
}

namespace {

// The files build_hud reads, named once for its loads and for hud_files().
constexpr char kVictoryFile[] = "models\\vic.b3d";
constexpr char kDefeatFile[] = "models\\def.b3d";
constexpr char kPlateFile[] = "models\\plane.b3d";
// The needle is loaded as a child of a compass pivot by make_needle.
constexpr char kNeedleFile[] = "models\\arcompas.b3d";
// The pictures, in the order build_hud loads them.
constexpr Picture<Game> kPictures[] = {
    {&Game::hud_atlas, "gui\\megagui3.png", 128, 32, 15},
    {&Game::digit_atlas, "gui\\megadiggb.png", 26, 32, 10},
    {&Game::rank_atlas, "gui\\megarang.png", 128, 32, 9},
    {&Game::score_label_texture, "gui\\score128.png", 0, 0, 0},
    {&Game::level_label_texture, "gui\\level128-2.png", 0, 0, 0},
    {&Game::enemy_label_texture, "gui\\enemy128-2.png", 0, 0, 0},
    {&Game::lives_texture_0, "gui\\animcu0.png", 0, 0, 0},
    {&Game::lives_texture_1, "gui\\animcu1.png", 128, 128, 2},
    {&Game::lives_texture_2, "gui\\animcu2.png", 128, 128, 2},
    {&Game::lives_texture_3, "gui\\animcu3.png", 128, 128, 2},
    {&Game::lives_texture_4, "gui\\animcu4.png", 128, 128, 2},
    {&Game::lives_texture_5, "gui\\animcu5.png", 128, 128, 2},
    {&Game::compass_texture, "gui\\compas.png", 0, 0, 0},
};

// The victory and defeat banners lie flat over the field (pitched 90) and stay
// hidden until the end sequence grows them.
Handle make_banner(const char* file, bool recompute_normals) {
  Handle e = load_mesh_checked(file);
  // build_hud passes true only for the defeat banner.
  if (recompute_normals) eng::UpdateNormals(e);
  eng::ScaleEntity(e, 0.2f, 0.25f, 0.15f);
  eng::PositionEntity(e, 0, 10, 0);
  eng::RotateEntity(e, 90, 0, 0);
  eng::HideEntity(e);
  return e;
}

// A plate: a copy of the template (visible although the template is hidden),
// textured when a texture is given, scaled, then hidden until the HUD pass.
Handle make_plate(const Game& g, Handle tex, int frame, float sx, float sy, float sz) {
  // The template is hidden in build_hud, but each copy is shown or hidden on its own by place().
  const Handle p = eng::CopyEntity(g.hud_plate_mesh);
  // A zero texture leaves the plate bare. update_hud gives such plates their frames (stars, ranks,
  // score, level and enemy digits, lives).
  if (tex) eng::EntityTexture(p, tex, frame);
  eng::ScaleEntity(p, sx, sy, sz);
  eng::HideEntity(p);
  return p;
}

// A lives digit has a mesh of its own rather than a shared one.
Handle make_digit_mesh(const Game& g) {
  const Handle p = eng::CopyMesh(g.hud_plate_mesh);
  // The tiny y scale flattens the copy into a card, like the other plates.
  eng::ScaleEntity(p, 0.04f, 0.0001f, 0.045f);
  eng::HideEntity(p);
  return p;
}

// As a child, the needle's later RotateEntity in apply_layout is relative to the pivot. The pivot
// carries the layout's position and pitch.
Handle make_needle(Handle pivot) {
  const Handle n = load_mesh_checked(kNeedleFile, pivot);
  eng::ScaleEntity(n, 0.045f, 0.02f, 0.072f);
  eng::HideEntity(n);
  return n;
}

// ---- layout ----------------------------------------------------------------------
// One place of a plate in one layout column; `shown` false means hidden (for a
// compass pivot: not moved).
struct Spot {
  bool shown;
  float x, y, z;
};
constexpr Spot P(float x, float y, float z) { return {true, x, y, z}; }
constexpr Spot kHidden{false, 0, 0, 0};

// A player-1 plate (or a plate of its own, like the level group) and, where it
// has one, the player-2 plate placed at the mirror (-x, y, z) of each spot.
struct LayoutRow {
  Handle Game::*plate;
  Handle Game::*mirror;
  // The index is the column from apply_layout: 0 to 2 are widescreen view modes 1 to 3, and 3 to 5
  // are the narrow ones.
  Spot at[6];  // W1, W2, W3, N1, N2, N3
};

// A typed null member pointer, so the table can say "no mirror" and apply_layout can test
// row.mirror.
constexpr Handle Game::*kNone = nullptr;

// Player-1 column and the level group; player 2 mirrors where `mirror` is set.
// The score digits mirror in reverse order so both rows read left to right.
const LayoutRow kLayout[] = {
    {&Game::p1_head_plate, &Game::p2_head_plate,
     {P(96, 1, 70), P(97, 0, 10), P(105, 10, 55), P(86, 1, 70), P(99.75f, -3, 56), P(105, 10, 55)}},
    {&Game::p1_rank_plate, &Game::p2_rank_plate,
     {P(96, 1, 62), P(96, -1, 3), P(105.75f, 5.5f, 49), P(86, 1, 62), P(99.65f, -5, 49),
      P(105.75f, 5.5f, 49)}},
    {&Game::p1_lives_plate, &Game::p2_lives_plate,
     {P(96, 1, 45), P(90, 1, 56), P(72, 29, 56), P(86, 1, 45), kHidden, P(70, 29, 55)}},
    {&Game::p1_score_label, &Game::p2_score_label,
     {P(96, 1, 24), P(89, -5, 32), P(50, 29, 56), P(86, 1, 24), kHidden, P(50, 29, 55)}},
    {&Game::p1_score_digit_1, &Game::p2_score_digit_4,
     {P(91.5f, 1.1f, 24.5f), P(85, -4.5f, 33), P(45, 30, 56), P(81.5f, 1.1f, 24.5f),
      P(55.25f, 25, -2.5f), P(45, 30, 55)}},
    {&Game::p1_score_digit_2, &Game::p2_score_digit_3,
     {P(94.5f, 1.1f, 24.5f), P(87.5f, -4.5f, 33), P(48, 30, 56), P(84.5f, 1.1f, 24.5f),
      P(59, 25, -2.5f), P(48, 30, 55)}},
    {&Game::p1_score_digit_3, &Game::p2_score_digit_2,
     {P(97.5f, 1.1f, 24.5f), P(90.5f, -4.5f, 33), P(51, 30, 56), P(87.5f, 1.1f, 24.5f),
      P(62.5f, 25, -2.5f), P(51, 30, 55)}},
    {&Game::p1_score_digit_4, &Game::p2_score_digit_1,
     {P(100.5f, 1.1f, 24.5f), P(93, -4.5f, 33), P(54, 30, 56), P(90.5f, 1.1f, 24.5f),
      P(66.25f, 25, -2.5f), P(54, 30, 55)}},
    {&Game::p1_mid_plate, &Game::p2_mid_plate,
     {P(96, 1, 7), P(97, -6, -9.5f), P(104, 1, 37), P(86, 1, 7), P(99.4f, -7, 42), P(104, 1, 37)}},
    {&Game::p1_star_plate, &Game::p2_star_plate,
     {P(96, 1, -1), P(97, -8, -16), P(104.5f, -3, 31), P(86, 1, -1), P(99.4f, -9, 35),
      P(104.5f, -3, 31)}},
    {&Game::enemy_label, kNone,
     {P(96, 1, -19), P(111, 0, 57), P(93, 29, 56), P(86, 1, -19), kHidden, P(90, 29, 55)}},
    {&Game::enemy_digit_1, kNone,
     {P(94, 1.1f, -18), P(109, 0.5f, 58), P(90.5f, 30, 57), P(84, 1.1f, -18), P(57, 24, 40),
      P(87.5f, 30, 56)}},
    {&Game::enemy_digit_2, kNone,
     {P(98, 1.1f, -18), P(113, 0.5f, 58), P(94.5f, 30, 57), P(88, 1.1f, -18), P(61, 24, 40),
      P(91.5f, 30, 56)}},
    {&Game::p1_compass_plate, &Game::p2_compass_plate,
     {P(96, 1, -40), P(109, -5, 32), P(29, 29, 56), P(86, 1, -40), kHidden, P(30, 29, 55)}},
    {&Game::p1_foot_plate_a, &Game::p2_foot_plate_a,
     {P(96, 1, -59), kHidden, P(107, -12, 22), P(86, 1, -59), kHidden, kHidden}},
    {&Game::p1_foot_plate_b, &Game::p2_foot_plate_b,
     {P(96, 1, -67), kHidden, P(107.5f, -16, 16), P(86, 1, -67), kHidden, kHidden}},
    {&Game::alt_plate_5a, &Game::alt_plate_5b,
     {kHidden, kHidden, kHidden, kHidden, P(99.75f, -1, 63), kHidden}},
    {&Game::alt_plate_7, &Game::alt_plate_8,
     {kHidden, kHidden, kHidden, kHidden, P(100, 1, 70), kHidden}},
    {&Game::alt_plate_6a, &Game::alt_plate_6b,
     {kHidden, kHidden, kHidden, kHidden, P(99.3f, -11, 28), kHidden}},
    {&Game::p1_lives_digit, &Game::p2_lives_digit,
     {kHidden, kHidden, kHidden, kHidden, P(88.75f, -6, 69), kHidden}},
    {&Game::level_label, kNone,
     {P(-96, 1, -19), P(-111, 0, 57), P(-93, 29, 56), P(-86, 1, -19), kHidden, P(-91, 29, 55)}},
    {&Game::level_digit_1, kNone,
     {P(-98, 1.1f, -18), P(-113, 0.5f, 58), P(-94.5f, 30, 57), P(-88, 1.1f, -18), P(-61, 24, 40),
      P(-92.5f, 30, 56)}},
    {&Game::level_digit_2, kNone,
     {P(-94, 1.1f, -18), P(-109, 0.5f, 58), P(-90.5f, 30, 57), P(-84, 1.1f, -18), P(-57, 24, 40),
      P(-88.5f, 30, 56)}},
};

// The compass pivots stand over the compass plates; in the narrow view-mode-2
// layout they are not moved.
const Spot kCompassPivot[6] = {P(96, 1, -40), P(109, -5, 32), P(29, 29, 56),
                               P(86, 1, -40), kHidden,        P(30, 29, 55)};

// In this column the needles are hidden on every pass and the pivots keep their old spot, so
// kCompassPivot[4] is never read.
constexpr int kNarrowMode2 = 4;  // column N, 2

// A zero handle is skipped. Otherwise the plate is hidden, or it is positioned, shown and pitched.
// For example, with mirror -1 the W1 head spot (96, 1, 70) puts p2_head_plate at (-96, 1, 70).
void place(Handle plate, const Spot& s, float pitch, float mirror) {
  if (!plate) return;
  if (!s.shown) {
    eng::HideEntity(plate);
    return;
  }
  eng::PositionEntity(plate, mirror * s.x, s.y, s.z);
  eng::ShowEntity(plate);
  eng::RotateEntity(plate, pitch, 0, 0);
}

void apply_layout(Game& g) {
  // Unknown modes also leave the needles untouched, since they return before the needle code.
  if (g.view_mode < 1 || g.view_mode > 3) return;  // an unknown mode moves nothing
  // Worked example: a narrow display in view mode 2 gives 3 + 2 - 1 = 4 (kNarrowMode2). Widescreen
  // in view mode 3 gives 0 + 3 - 1 = 2.
  const int column = (g.widescreen ? 0 : 3) + g.view_mode - 1;
  // Plates tilt back by 0, 17 or 30 degrees of pitch for view modes 1, 2 and 3.
  static constexpr float kPitch[3] = {0, -17, -30};
  const float pitch = kPitch[g.view_mode - 1];
  // Only the HUD code moves its plates, so they stay where the last layout
  // put them until the view mode, the display shape or the plates change.
  const bool placed = g.hud_placed_column == column;
  // After build_hud sets -1, the first pass always places every row. Later passes skip the whole
  // table until the column changes.
  if (!placed) {
    for (const LayoutRow& row : kLayout) {
      place(g.*row.plate, row.at[column], pitch, 1);
      if (row.mirror) place(g.*row.mirror, row.at[column], pitch, -1);
    }
    g.hud_placed_column = column;
  }
  // This check runs on every pass, placed or not, so the needles cannot reappear while this column
  // is in use.
  if (column == kNarrowMode2) {
    for (Handle needle : {g.p1_compass_arrow, g.p2_compass_arrow})
      if (needle) eng::HideEntity(needle);
    return;
  }
  // The pivot spots equal the compass plate spots of each column. Player 2's pivot takes the
  // mirrored x, as its plate does.
  if (!placed) {
    const Spot& s = kCompassPivot[column];
    for (const auto& [pivot, mirror] :
         {std::pair{g.p1_compass_pivot, 1.f}, {g.p2_compass_pivot, -1.f}}) {
      if (!pivot) continue;
      eng::PositionEntity(pivot, mirror * s.x, s.y, s.z);
      eng::RotateEntity(pivot, pitch, 0, 0);
    }
  }
  // The needles turn with the tanks, relative to their pivots.
  if (g.p1_compass_arrow) {
    // Unlike the plates, the needles are shown and turned on every pass. Their yaw copies the
    // tank's yaw so they follow its heading.
    eng::ShowEntity(g.p1_compass_arrow);
    eng::RotateEntity(g.p1_compass_arrow, 0, eng::EntityYaw(g.p1_tank), 0);
  }
  if (g.p2_compass_arrow) {
    // Player 2's needle is still turned while hidden, so it is current when a second player shows.
    if (g.player_count == 2)
      eng::ShowEntity(g.p2_compass_arrow);
    else
      eng::HideEntity(g.p2_compass_arrow);
    eng::RotateEntity(g.p2_compass_arrow, 0, eng::EntityYaw(g.p2_tank), 0);
  }
}

// A zero plate or texture is skipped, so a half-built or freed HUD costs nothing.
void texture(Handle plate, Handle tex, int frame) {
  if (plate && tex) eng::EntityTexture(plate, tex, frame);
}

// Frames 1 to 3 of hud_atlas: level 0 or below gives 1, level 1 gives 2, higher gives 3.
// update_hud uses frame 4 for an absent player 2.
int star_frame(int star_level) { return star_level <= 0 ? 1 : star_level == 1 ? 2 : 3; }

Handle lives_texture(const Game& g, int lives) {
  const Handle by_lives[6] = {g.lives_texture_0, g.lives_texture_1, g.lives_texture_2,
                              g.lives_texture_3, g.lives_texture_4, g.lives_texture_5};
  // Lives above 5 show lives_texture_5; for example, 7 lives picks index 5.
  return by_lives[std::clamp(lives, 0, 5)];
}

void show_lives(const Game& g, Handle plate, Handle digit, int lives, int blink) {
  // Zero or fewer lives use frame 0 of the single-frame picture. Otherwise blink picks frame 0 or
  // 1 of the two-frame atlas.
  if (lives <= 0)
    texture(plate, g.lives_texture_0, 0);
  else
    texture(plate, lives_texture(g, lives), blink);
  // The digit frame is clamped to 0 to 9, the ten frames of digit_atlas.
  texture(digit, g.digit_atlas, lives_digit_frame(lives));
}

}  // namespace

// ---- score rules -------------------------------------------------------------------

int level_score(int kills_t1, int kills_t2, int kills_t3, int kills_t4) {
  // Worked example: 3 kills of type 1 and 1 of type 4 give 300 + 500 = 800.
  return 100 * kills_t1 + 200 * kills_t2 + 300 * kills_t3 + 500 * kills_t4;
}

// The rank is 1 plus the number of limits the score strictly exceeds. So 2000 gives rank 1, 2001
// gives 2, and anything above 75000 gives 8. update_hud uses rank - 1 as the frame (0 to 7) of the
// nine-frame rank atlas.
int rank_of(int score) {
  static constexpr int kAbove[] = {2000, 8000, 15000, 30000, 40000, 50000, 75000};
  int rank = 1;
  for (int limit : kAbove)
    if (score > limit) ++rank;
  return rank;
}

// Values below 10 give {0, value}, and negatives give {0, 0}. Otherwise it takes the first and
// last characters of the decimal text; for example, 47 gives {4, 7}.
std::array<int, 2> two_digit_split(int value) {
  if (value < 10) return {0, std::max(value, 0)};
  const std::string text = std::to_string(value);
  return {text.front() - '0', text.back() - '0'};
}

std::array<int, 4> hud_score_digits(int score) {
  // Clamped to 0 to 9900 before the text is made. Only the first two slots ever vary; the last two
  // are always frame 0.
  score = std::clamp(score, 0, 9900);
  const std::string text = std::to_string(score);
  // Worked examples: 800 gives "800", so {0, 8, 0, 0}. 2500 gives {2, 5, 0, 0}.
  if (score < 999) return {0, text[0] - '0', 0, 0};
  return {text[0] - '0', text[1] - '0', 0, 0};
}

int lives_digit_frame(int lives) { return std::clamp(lives, 0, 9); }

// The frame flips every 110 ms: 230 ms gives 2 % 2 = 0, and 330 ms gives 1. std::abs keeps a
// negative clock at 0 or 1.
int lives_blink_frame(int millisecs) { return std::abs(millisecs / 110) % 2; }

// ---- construction ------------------------------------------------------------------

std::vector<std::string> hud_files() {
  // The list follows build_hud's load order: banners, template plate, the kPictures files in table
  // order, then the needle.
  std::vector<std::string> files = {kVictoryFile, kDefeatFile, kPlateFile};
  for (const Picture<Game>& p : kPictures) files.push_back(p.file);
  files.push_back(kNeedleFile);
  return files;
}

void build_hud(Game& g) {
  // Order matters: the template mesh must exist before any make_plate or make_digit_mesh copies
  // it. The atlases must be loaded before the plates that take them at creation.
  g.victory_banner = make_banner(kVictoryFile, false);
  g.defeat_banner = make_banner(kDefeatFile, true);
  g.hud_plate_mesh = load_mesh_checked(kPlateFile);
  eng::HideEntity(g.hud_plate_mesh);

  // Each kPictures row names a Game member and the file, frame size and frame count that fill it.
  load_pictures(g, kPictures);

  // These are the width and depth scales shared by the hud_atlas strips; the y scale sets
  // thickness.
  const float w = 0.18f, d = 0.05f;  // the caption strips
  g.p1_foot_plate_a = make_plate(g, g.hud_atlas, 11, w, 0.0001f, d);
  g.p1_foot_plate_b = make_plate(g, g.hud_atlas, 12, w, 0.0001f, d);
  g.p2_foot_plate_a = make_plate(g, g.hud_atlas, 13, w, 0.0001f, d);
  g.p2_foot_plate_b = make_plate(g, g.hud_atlas, 14, w, 0.0001f, d);
  g.p1_head_plate = make_plate(g, g.hud_atlas, 9, w, 0.1f, d);
  g.p2_head_plate = make_plate(g, g.hud_atlas, 10, w, 0.0001f, d);
  g.p1_mid_plate = make_plate(g, g.hud_atlas, 0, w, 0.1f, d);
  g.p2_mid_plate = make_plate(g, g.hud_atlas, 0, w, 0.1f, d);
  // These plates start untextured; update_hud gives them their frames.
  g.p1_star_plate = make_plate(g, 0, 0, w, 0.1f, d);
  g.p2_star_plate = make_plate(g, 0, 0, w, 0.1f, d);
  g.p1_rank_plate = make_plate(g, 0, 0, w, 0.1f, d);
  g.p2_rank_plate = make_plate(g, 0, 0, w, 0.1f, d);
  g.p1_score_label = make_plate(g, g.score_label_texture, 0, 0.15f, 0.1f, 0.15f);
  g.p2_score_label = make_plate(g, g.score_label_texture, 0, 0.15f, 0.1f, 0.15f);
  // All eight score digits share one size; their positions come from kLayout.
  for (Handle* digit : {&g.p1_score_digit_1, &g.p1_score_digit_2, &g.p1_score_digit_3,
                        &g.p1_score_digit_4, &g.p2_score_digit_1, &g.p2_score_digit_2,
                        &g.p2_score_digit_3, &g.p2_score_digit_4})
    *digit = make_plate(g, 0, 0, 0.022f, 0.1f, 0.028f);
  g.level_label = make_plate(g, g.level_label_texture, 0, 0.15f, 0.1f, 0.15f);
  g.level_digit_1 = make_plate(g, 0, 0, 0.035f, 0.1f, 0.038f);
  g.level_digit_2 = make_plate(g, 0, 0, 0.035f, 0.1f, 0.038f);
  g.enemy_label = make_plate(g, g.enemy_label_texture, 0, 0.15f, 0.1f, 0.15f);
  g.enemy_digit_1 = make_plate(g, 0, 0, 0.035f, 0.1f, 0.038f);
  g.enemy_digit_2 = make_plate(g, 0, 0, 0.035f, 0.1f, 0.038f);
  g.p1_lives_plate = make_plate(g, 0, 0, 0.15f, 0.1f, 0.15f);
  g.p2_lives_plate = make_plate(g, 0, 0, 0.15f, 0.1f, 0.15f);
  g.p1_compass_plate = make_plate(g, g.compass_texture, 0, 0.15f, 0.1f, 0.15f);
  g.p2_compass_plate = make_plate(g, g.compass_texture, 0, 0.15f, 0.1f, 0.15f);
  g.alt_plate_5a = make_plate(g, g.hud_atlas, 5, w, 0.1f, d);
  g.alt_plate_5b = make_plate(g, g.hud_atlas, 5, w, 0.1f, d);
  g.alt_plate_8 = make_plate(g, g.hud_atlas, 8, w, 0.1f, d);
  g.alt_plate_7 = make_plate(g, g.hud_atlas, 7, w, 0.1f, d);
  g.alt_plate_6a = make_plate(g, g.hud_atlas, 6, w, 0.1f, d);
  g.alt_plate_6b = make_plate(g, g.hud_atlas, 6, w, 0.1f, d);
  g.p1_lives_digit = make_digit_mesh(g);
  g.p2_lives_digit = make_digit_mesh(g);

  // The pivots are created first because each needle is loaded as a child of one.
  g.p1_compass_pivot = eng::CreatePivot();
  g.p2_compass_pivot = eng::CreatePivot();
  g.p1_compass_arrow = make_needle(g.p1_compass_pivot);
  g.p2_compass_arrow = make_needle(g.p2_compass_pivot);
  g.hud_placed_column = -1;  // new plates: the next HUD pass places them all
}

void free_hud(Game& g) {
  // Entities: the needles go with their pivots.
  for (Handle* e :
       {&g.victory_banner, &g.defeat_banner, &g.hud_plate_mesh, &g.p1_foot_plate_a,
        &g.p1_foot_plate_b, &g.p2_foot_plate_a, &g.p2_foot_plate_b, &g.p1_head_plate,
        &g.p2_head_plate, &g.p1_mid_plate, &g.p2_mid_plate, &g.p1_star_plate, &g.p2_star_plate,
        &g.p1_rank_plate, &g.p2_rank_plate, &g.p1_score_label, &g.p2_score_label,
        &g.p1_score_digit_1, &g.p1_score_digit_2, &g.p1_score_digit_3, &g.p1_score_digit_4,
        &g.p2_score_digit_1, &g.p2_score_digit_2, &g.p2_score_digit_3, &g.p2_score_digit_4,
        &g.level_label, &g.level_digit_1, &g.level_digit_2, &g.enemy_label, &g.enemy_digit_1,
        &g.enemy_digit_2, &g.p1_lives_plate, &g.p2_lives_plate, &g.p1_compass_plate,
        &g.p2_compass_plate, &g.alt_plate_5a, &g.alt_plate_5b, &g.alt_plate_8, &g.alt_plate_7,
        &g.alt_plate_6a, &g.alt_plate_6b, &g.p1_lives_digit, &g.p2_lives_digit,
        &g.p1_compass_pivot, &g.p2_compass_pivot})
    free_handle(*e);
  // Zeroed without a free of their own, so apply_layout's handle checks skip them afterwards. A
  // rebuilt HUD is placed afresh because build_hud resets hud_placed_column.
  g.p1_compass_arrow = g.p2_compass_arrow = 0;
  for (Handle* t : {&g.hud_atlas, &g.digit_atlas, &g.rank_atlas, &g.score_label_texture,
                    &g.level_label_texture, &g.enemy_label_texture, &g.lives_texture_0,
                    &g.lives_texture_1, &g.lives_texture_2, &g.lives_texture_3,
                    &g.lives_texture_4, &g.lives_texture_5, &g.compass_texture}) {
    // Only nonzero textures are freed, then every slot is zeroed.
    if (*t) eng::FreeTexture(*t);
    *t = 0;
  }
}

// ---- the level start card -------------------------------------------------------------

namespace {

// A map file's name without its folder and its ".map".
std::string map_title(const std::string& path) {
  // When there is no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  std::string tail = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The suffix check ignores case, so "maps\\Castle.MAP" becomes "Castle". A name of exactly
  // ".map" is kept, since it must be longer than 4 characters.
  if (tail == ".map") name.resize(name.size() - 4);
  return name;
}

// The card before a level: its number on plates seen from above, 150 frames
// that no key shortens.
class LevelCard : public Screen {
 public:
  void enter(Game& g) override {
    // Keys flushed here are never read by the card, so a key press cannot carry into play.
    eng::FlushKeys();
    blank_frame(1);

    camera_ = eng::CreateCamera();
    eng::RotateEntity(camera_, 90, 0, 0);  // straight down
    eng::ShowEntity(camera_);
    eng::AmbientLight(kPlayAmbient, kPlayAmbient, kPlayAmbient);  // stays in force through the level and beyond
    light_ = eng::CreateLight(1);
    eng::PositionEntity(light_, 0, 180, 0);
    eng::RotateEntity(light_, 69, 45, 0);
    blank_frame(1);

    // The two digit frames come from two_digit_split; for example, level 7 shows 0 and 7.
    const std::array<int, 2> digits = two_digit_split(g.level_number);
    digit_tex_ = load_atlas_checked("gui\\mgui0.png", 21, 32, 10);
    caption_tex_ = load_atlas_checked("gui\\3dgui.png", 96, 28, 5);
    banner_tex_ = load_atlas_checked("gui\\tscal.png", 192, 32, 4);

    struct CardPlate {
      float sx, x, y, z;
      Handle tex;
      int frame;
      bool normals;
    };
    const CardPlate plates[4] = {
        {0.07f, -1.5f, -45, 2.52f, caption_tex_, 1, true},       // LEVEL
        {0.145f, 3, -45, -2, banner_tex_, 3, true},              // the banner line
        {0.015f, 4.25f, -44, 2.5f, digit_tex_, digits[0], true},  // tens
        {0.015f, 6.75f, -44, 2.5f, digit_tex_, digits[1], false},  // units
    };
    // Each plate is a copy of g.hud_plate_mesh, so the HUD must be built before the card runs.
    // Only the units digit skips UpdateNormals.
    for (int i = 0; i < 4; ++i) {
      const CardPlate& p = plates[i];
      made_[i] = eng::CopyEntity(g.hud_plate_mesh);
      eng::ScaleEntity(made_[i], p.sx, 0.0001f, 0.025f);
      if (p.normals) eng::UpdateNormals(made_[i]);
      eng::PositionEntity(made_[i], p.x, p.y, p.z);
      eng::EntityTexture(made_[i], p.tex, p.frame);
      eng::ShowEntity(made_[i]);
    }
  }

  // done() turns true after kFrames frame() calls, whatever the input.
  bool done(const Game&) const override { return frames_ >= kFrames; }

  void frame(Game& g) override {
    // A window close (or SIGTERM) still ends the program at once, as in play.
    if (eng::CloseRequested()) eng::End();
    eng::RenderWorld();
    // A map of the player's own is named under its number.
    if (!g.level_files.empty()) {
      const std::string name = map_title(g.map_file_name);
      eng::Text((eng::GraphicsWidth() - eng::TextWidth(name)) / 2, eng::GraphicsHeight() * 5 / 8, name);
    }
    ++frames_;
  }

  int sync() const override { return 1; }

  void leave(Game&) override {
    // Everything enter() made is hidden and freed here: the four plates, the camera, the light and
    // the three atlases.
    eng::HideEntity(camera_);
    eng::HideEntity(light_);
    for (Handle e : made_) eng::FreeEntity(e);
    eng::FreeEntity(camera_);
    eng::FreeEntity(light_);
    for (Handle t : {digit_tex_, caption_tex_, banner_tex_}) eng::FreeTexture(t);
    blank_frame(1);
  }

 private:
  static constexpr int kFrames = 150;
  Handle camera_ = 0, light_ = 0;
  Handle digit_tex_ = 0, caption_tex_ = 0, banner_tex_ = 0;
  Handle made_[4] = {};
  // Counts frames rendered; it starts at 0 for each new card.
  int frames_ = 0;
};

}  // namespace

void show_level_card(Game& g) {
  run_screen<LevelCard>(g);
}

// ---- the HUD pass -----------------------------------------------------------------------

void update_hud(Game& g) {
  // 1. Firepower.
  texture(g.p1_star_plate, g.hud_atlas, star_frame(g.p1_star_level));
  // A one-player game shows frame 4 on player 2's star plate instead of a level.
  texture(g.p2_star_plate, g.hud_atlas, g.player_count == 2 ? star_frame(g.p2_star_level) : 4);

  // 2. Level scores.
  g.level.p1_level_score = level_score(g.level.p1_kills_t1, g.level.p1_kills_t2, g.level.p1_kills_t3, g.level.p1_kills_t4);
  // Recomputed every pass from this level's kill counts. These are the values the score digits
  // show.
  g.level.p2_level_score = level_score(g.level.p2_kills_t1, g.level.p2_kills_t2, g.level.p2_kills_t3, g.level.p2_kills_t4);

  // 3. Ranks follow the banked score, not this level's points.
  g.p1_rank_index = rank_of(g.p1_score);
  // The rank frame is rank - 1, so 0 to 7 for ranks 1 to 8.
  texture(g.p1_rank_plate, g.rank_atlas, g.p1_rank_index - 1);
  if (g.player_count == 2) {
    g.p2_rank_index = rank_of(g.p2_score);
    texture(g.p2_rank_plate, g.rank_atlas, g.p2_rank_index - 1);
  } else {
    g.p2_rank_index = 0;
    // Frame 8, the atlas's last, stands in for an absent player 2. The rank index is 0 there.
    texture(g.p2_rank_plate, g.rank_atlas, 8);
  }

  // 4. Score digits.
  const std::array<int, 4> p1 = hud_score_digits(g.level.p1_level_score);
  const std::array<int, 4> p2 = hud_score_digits(g.level.p2_level_score);
  const Handle p1_digits[4] = {g.p1_score_digit_1, g.p1_score_digit_2, g.p1_score_digit_3,
                               g.p1_score_digit_4};
  const Handle p2_digits[4] = {g.p2_score_digit_1, g.p2_score_digit_2, g.p2_score_digit_3,
                               g.p2_score_digit_4};
  // Index i textures p2_score_digit_{i+1}. kLayout places each p2 digit at the mirror of the p1
  // digit in the reverse slot.
  for (int i = 0; i < 4; ++i) {
    texture(p1_digits[i], g.digit_atlas, p1[i]);
    texture(p2_digits[i], g.digit_atlas, p2[i]);
  }

  // 5. Level number, 6. enemies still to come.
  const std::array<int, 2> level = two_digit_split(g.level_number);
  texture(g.level_digit_1, g.digit_atlas, level[0]);
  texture(g.level_digit_2, g.digit_atlas, level[1]);
  // Enemies left is the distance from 20. For example, 7 spawned shows 13 as {1, 3}, and 20
  // spawned shows {0, 0}.
  const std::array<int, 2> enemies = two_digit_split(std::abs(g.level.enemies_spawned - 20));
  texture(g.enemy_digit_1, g.digit_atlas, enemies[0]);
  texture(g.enemy_digit_2, g.digit_atlas, enemies[1]);

  // 7. Lives, blinking every 110 ms; player 2's too in a one-player game.
  const int blink = lives_blink_frame(eng::MilliSecs());
  show_lives(g, g.p1_lives_plate, g.p1_lives_digit, g.p1_lives, blink);
  show_lives(g, g.p2_lives_plate, g.p2_lives_digit, g.p2_lives, blink);

  // 8, 9. Placement for the view mode and display shape; the compass needles.
  apply_layout(g);
}

}  // namespace ifold
