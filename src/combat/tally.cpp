#include "combat/tally.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/channels.h"
#include "core/frame.h"
#include "hud/hud.h"
#include "world/data_check.h"

namespace ifold {

void bank_level_score(Game& g) {
  g.p1_score += g.level.p1_level_score;
  g.p2_score += g.level.p2_level_score;
  g.p1_rank_index = rank_of(g.p1_score);
  if (g.player_count == 2) {
    g.p2_rank_index = rank_of(g.p2_score);
  } else {
    if (g.p2_rank_plate && g.rank_atlas) eng::EntityTexture(g.p2_rank_plate, g.rank_atlas, 8);
    g.p2_rank_index = 0;
  }
}

std::vector<int> tally_digits(int value, int places) {
  std::string text = std::to_string(std::max(value, 0));
  if (static_cast<int>(text.size()) < places) text.insert(0, places - text.size(), '0');
  std::vector<int> out;
  for (char c : text) out.push_back(c - '0');
  return out;
}

std::vector<int> tally_level_digits(const Game& g) {
  const int played = std::max(g.level_number - (g.level_won > 0 ? 1 : 0), 0) % 100;
  return {played / 10, played % 10};
}

namespace {

constexpr float kPlateY = -280;

// Everything the screen makes, so that the exit frees exactly that.
struct TallyScreen {
  Handle model = 0, camera = 0;
  Handle ranks = 0, p1_caption = 0, p2_caption = 0, prompt = 0, stug = 0, hetzer = 0;
  Handle tiger = 0, elefant = 0, captions = 0, small_digits = 0, p1_rows = 0, p2_rows = 0;
  Handle score_caption = 0, big_digits = 0;
  std::vector<Handle> plates;
  // Plates hidden until their pass: kills per type (1..4), level points,
  // running scores, ranks.
  std::vector<Handle> kills[5], points, totals, rank_plates;
  eng::SoundHandle knock = 0;
  eng::ChannelHandle knock_channel = 0;

  Handle plate(Handle tex, int frame, float x, float z, float sx, float sz, float y = kPlateY) {
    const Handle p = eng::CopyEntity(model);
    eng::ScaleEntity(p, sx, 0.0001f, sz);
    eng::PositionEntity(p, x, y, z);
    eng::EntityTexture(p, tex, frame);
    eng::ShowEntity(p);
    plates.push_back(p);
    return p;
  }
  Handle later(std::vector<Handle>& group, Handle p) {
    eng::HideEntity(p);
    group.push_back(p);
    return p;
  }
  // A number: one digit plate per place, most significant first, player 1
  // from x0 rightwards, player 2 ending at -x0 (both read left to right).
  void number(std::vector<Handle>& group, Handle tex, const std::vector<int>& digits, int player,
              float x0, float z, float sx, float sz) {
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
      const float x = player == 1 ? x0 + 10.0f * i : -x0 - 10.0f * (n - 1 - i);
      later(group, plate(tex, digits[i], x, z, sx, sz));
    }
  }
  void knock_once() { play_on(knock, knock_channel); }
};

// The files the screen reads, named once for its loads and for tally_files().
constexpr char kKnockFile[] = "sound\\kick01.ogg";
constexpr char kPlateFile[] = "models\\plane.b3d";
// The pictures, in the order build() loads them.
constexpr Picture<TallyScreen> kPictures[] = {
    {&TallyScreen::ranks, "gui\\pranks2.png", 160, 15, 9},
    {&TallyScreen::p1_caption, "gui\\pl1ranks.png", 0, 0, 0},
    {&TallyScreen::p2_caption, "gui\\pl2ranks.png", 0, 0, 0},
    {&TallyScreen::prompt, "gui\\any.png", 0, 0, 0},
    {&TallyScreen::stug, "gui\\stug.png", 0, 0, 0},
    {&TallyScreen::hetzer, "gui\\hetcer.png", 0, 0, 0},
    {&TallyScreen::tiger, "gui\\tigr.png", 0, 0, 0},
    {&TallyScreen::elefant, "gui\\elefant.png", 0, 0, 0},
    {&TallyScreen::captions, "gui\\3dgui.png", 96, 28, 5},
    {&TallyScreen::small_digits, "gui\\mgui2.png", 21, 32, 10},
    {&TallyScreen::p1_rows, "gui\\tank1.png", 288, 32, 4},
    {&TallyScreen::p2_rows, "gui\\tank2.png", 288, 32, 4},
    {&TallyScreen::score_caption, "gui\\tscal.png", 192, 32, 4},
    {&TallyScreen::big_digits, "gui\\megadiggb.png", 26, 32, 10},
};

void show(const std::vector<Handle>& group) {
  for (Handle p : group) eng::ShowEntity(p);
}

// The files of the knock and of build(), in their order (for eng::PrefetchFiles).
std::vector<std::string> tally_files() {
  std::vector<std::string> files = {kKnockFile, kPlateFile};
  for (const Picture<TallyScreen>& p : kPictures) files.push_back(p.file);
  return files;
}

void build(Game& g, TallyScreen& s) {
  s.model = load_mesh_checked(kPlateFile);
  eng::HideEntity(s.model);
  load_pictures(s, kPictures);

  s.plate(s.captions, 1, 4, 110, 0.35f, 0.1f);
  const std::vector<int> level = tally_level_digits(g);
  s.plate(s.small_digits, level[0], -10, 92, 0.1f, 0.1f);
  s.plate(s.small_digits, level[1], 10, 92, 0.1f, 0.1f);
  s.plate(s.p1_caption, 0, 110, 111, 0.9f, 0.1f);
  s.plate(s.p2_caption, 0, -110, 111, 0.9f, 0.1f);
  s.later(s.rank_plates, s.plate(s.ranks, g.p1_rank_index, 110, 93, 0.9f, 0.1f));
  s.later(s.rank_plates, s.plate(s.ranks, g.p2_rank_index, -110, 93, 0.9f, 0.1f));

  const Handle pictures[4] = {s.stug, s.hetzer, s.tiger, s.elefant};
  const float picture_z[4] = {54, 18, -18, -54};
  const float row_z[4] = {56, 18, -18, -56};
  const int p1_kills[4] = {g.level.p1_kills_t1, g.level.p1_kills_t2, g.level.p1_kills_t3, g.level.p1_kills_t4};
  const int p2_kills[4] = {g.level.p2_kills_t1, g.level.p2_kills_t2, g.level.p2_kills_t3, g.level.p2_kills_t4};
  for (int k = 0; k < 4; ++k) {
    s.plate(pictures[k], 0, 0, picture_z[k], 0.22f, 0.22f);
    s.plate(s.p1_rows, k, 95, row_z[k], 0.75f, 0.09f);
    s.plate(s.p2_rows, k, -95, row_z[k], 0.75f, 0.09f);
    s.number(s.kills[k + 1], s.big_digits, tally_digits(std::clamp(p1_kills[k], 0, 99), 2), 1, 25,
             row_z[k], 0.06f, 0.08f);
    s.number(s.kills[k + 1], s.big_digits, tally_digits(std::clamp(p2_kills[k], 0, 99), 2), 2, 25,
             row_z[k], 0.06f, 0.08f);
  }
  // The two captions sit centred between the players' numbers, with a gap on
  // either side (the numbers start kSumX from the centre).
  constexpr float kSumX = 28;
  s.plate(s.captions, 3, 0, -80, 0.3f, 0.08f);
  s.number(s.points, s.big_digits, tally_digits(g.level.p1_level_score, 4), 1, kSumX, -80, 0.06f, 0.08f);
  s.number(s.points, s.big_digits, tally_digits(g.level.p2_level_score, 4), 2, kSumX, -80, 0.06f, 0.08f);
  s.plate(s.score_caption, 0, 0, -99, 0.3f, 0.1f, kPlateY - 1);
  s.number(s.totals, s.small_digits, tally_digits(g.p1_score, 6), 1, kSumX, -100, 0.06f, 0.08f);
  s.number(s.totals, s.small_digits, tally_digits(g.p2_score, 6), 2, kSumX, -100, 0.06f, 0.08f);
  s.plate(s.prompt, 0, 0, -120, 1, 0.1f);
}

void reveal(TallyScreen& s, int pass) {
  switch (pass) {
    case 25:
    case 50:
    case 75:
    case 100:
      show(s.kills[pass / 25]);
      s.knock_once();
      break;
    case 125:  // player 1's points, then player 2's: the second knock restarts the first
      show(s.points);
      s.knock_once();
      s.knock_once();
      break;
    case 150:
      show(s.totals);
      s.knock_once();
      break;
    case 200:
      show(s.rank_plates);
      s.knock_once();
      break;
    default:
      break;
  }
}

// The screen: rows revealed pass by pass with a knock, until a typed key
// (or the pause menu's leave items) sets tally_done.
class Tally : public Screen {
 public:
  void enter(Game& g) override {
    pause_channel(g.p1_engine_channel);
    pause_channel(g.p2_engine_channel);
    pause_channel(g.rumble_channel);
    if (g.level_music_channel) eng::StopChannel(g.level_music_channel);

    const eng::PrefetchScope read_ahead(tally_files());
    // A missing knock leaves the screen silent (the loader says so once).
    s_.knock = eng::LoadSound(kKnockFile);
    s_.knock_channel = eng::AllocChannel();
    if (s_.knock_channel) eng::ChannelVolume(s_.knock_channel, g.sound_volume / 100.0f);
    eng::FlushKeys();

    if (g.game_camera) eng::HideEntity(g.game_camera);
    blank_frame(1);
    s_.camera = eng::CreateCamera();
    eng::PositionEntity(s_.camera, 0, -60, 0);
    eng::RotateEntity(s_.camera, 90, 0, 0);  // straight down on the plates

    bank_level_score(g);
    build(g, s_);
  }  // the read-ahead ends here, with its scope

  bool done(const Game& g) const override { return g.tally_done != 0; }

  void frame(Game& g) override {
    if (eng::GetKey() != 0) g.tally_done = 1;  // the pass still completes
    if (eng::CloseRequested()) eng::End();
    pass_ += 1;
    reveal(s_, pass_);
    eng::RenderWorld();
  }

  int sync() const override { return 1; }

  void leave(Game& g) override {
    eng::HideEntity(s_.camera);
    eng::FreeEntity(s_.camera);
    if (s_.knock_channel) eng::FreeChannel(s_.knock_channel);  // stops it and gives it back
    if (s_.knock) eng::FreeSound(s_.knock);
    for (Handle t : {s_.ranks, s_.p1_caption, s_.p2_caption, s_.prompt, s_.stug, s_.hetzer,
                     s_.tiger, s_.elefant, s_.captions, s_.small_digits, s_.p1_rows, s_.p2_rows,
                     s_.score_caption, s_.big_digits})
      eng::FreeTexture(t);
    for (Handle p : s_.plates) eng::FreeEntity(p);
    eng::FreeEntity(s_.model);
    blank_frame(1);
    if (g.game_camera) eng::ShowEntity(g.game_camera);
    g.tally_done = 0;
  }

 private:
  TallyScreen s_;
  int pass_ = 0;
};

}  // namespace

void level_tally(Game& g) {
  run_screen<Tally>(g);
}

}  // namespace ifold
