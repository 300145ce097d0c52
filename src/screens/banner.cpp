#include "screens/banner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/channels.h"
#include "hud/hud.h"

namespace ifold {

Handle Board::image(const std::string& file, int frame_w, int frame_h, int frames) {
  Handle t = frames > 0 ? eng::LoadAnimTexture(file, 1, frame_w, frame_h, 0, frames)
                        : eng::LoadTexture(file, 1);
  if (t) images_.push_back(t);
  return t;
}

Handle Board::plane(Handle tex, int frame, float sx, float sz, float x, float z, float y) {
  Handle p = 0;
  if (!model_) {
    model_ = eng::LoadMesh("models\\plane.b3d");
    p = model_;
  } else {
    p = eng::CopyMesh(model_);
  }
  if (!p) return 0;
  eng::HideEntity(p);  // shown only while the board camera draws
  eng::ScaleEntity(p, sx, 0.0001f, sz);
  eng::PositionEntity(p, x, y, z);
  if (tex) eng::EntityTexture(p, tex, frame);
  planes_.push_back(p);
  shown_.push_back(true);
  return p;
}

void Board::set_shown(Handle plane, bool shown) {
  for (size_t i = 0; i < planes_.size(); ++i)
    if (planes_[i] == plane) shown_[i] = shown;
}

void Board::reveal() const {
  for (size_t i = 0; i < planes_.size(); ++i)
    if (shown_[i]) eng::ShowEntity(planes_[i]);
}

void Board::conceal() const {
  for (Handle p : planes_) eng::HideEntity(p);
}

void Board::free_all() {
  for (Handle t : images_) eng::FreeTexture(t);
  for (Handle p : planes_) eng::FreeEntity(p);
  images_.clear();
  planes_.clear();
  shown_.clear();
  model_ = 0;
}

int board_size_for(int width, int height) {
  return std::max(1, std::min({kBoardSize, width, height}));
}

Banner build_banner(bool with_view_camera) {
  Banner b;
  b.mesh = eng::CreateMesh();
  b.surface = eng::CreateSurface(b.mesh);
  for (int i = 0; i < kBannerColumns; ++i) {
    const float x = static_cast<float>(i) * 3.0f / 32.0f - 1.5f;
    const float u = static_cast<float>(i) / 32.0f;
    eng::AddVertex(b.surface, x, 1, 0, u, 0);   // 2i: upper edge
    eng::AddVertex(b.surface, x, -1, 0, u, 1);  // 2i+1: lower edge
  }
  for (int i = 0; i < kBannerColumns - 1; ++i) {
    eng::AddTriangle(b.surface, 2 * i, 2 * i + 2, 2 * i + 3);
    eng::AddTriangle(b.surface, 2 * i, 2 * i + 3, 2 * i + 1);
  }
  eng::UpdateNormals(b.mesh);

  // A display smaller than the board gets a board of its shorter side: the
  // same board, fewer pixels, still whole and upright on the banner.
  b.board_size = board_size_for(eng::GraphicsWidth(), eng::GraphicsHeight());
  b.board_texture = eng::CreateTexture(b.board_size, b.board_size, 1, 1);
  eng::EntityTexture(b.mesh, b.board_texture, 0, 0);
  // The copy arrives bottom row first; the flip makes it read upright.
  eng::ScaleTexture(b.board_texture, 1, -1);

  b.board_camera = eng::CreateCamera();
  eng::RotateEntity(b.board_camera, 90, 0, 0);
  eng::CameraViewport(b.board_camera, 0, 0, b.board_size, b.board_size);
  eng::CameraClsColor(b.board_camera, 180, 0, 0);

  b.light = eng::CreateLight(1);
  eng::TurnEntity(b.light, 45, 45, 0);

  if (with_view_camera) {
    b.view_camera = eng::CreateCamera();
    eng::PositionEntity(b.view_camera, 0, 0, -1.9f);
  }
  return b;
}

BannerPlacement ingame_banner_placement(int widescreen, int view_mode) {
  // [view_mode - 1][widescreen]
  static constexpr BannerPlacement kPlacements[3][2] = {
      {{96, 0, 90}, {114, 0, 90}},
      {{81, -38.5f, 73}, {99, -41.5f, 73}},
      {{83.5f, -54.75f, 60}, {103.5f, -62.75f, 60}},
  };
  if (view_mode < 1 || view_mode > 3) return {0, 0, 0};
  return kPlacements[view_mode - 1][widescreen ? 1 : 0];
}

Banner build_ingame_banner(const Game& g) {
  Banner b = build_banner(false);
  eng::HideEntity(b.board_camera);
  const BannerPlacement p = ingame_banner_placement(g.widescreen, g.view_mode);
  eng::PositionEntity(b.mesh, 0, p.y, p.z);
  eng::RotateEntity(b.mesh, p.pitch, 0, 0);
  // The menus' light turned (45, 45, 0) from a banner that faces the viewer;
  // this one is the banner's child, so it keeps that angle to the pitched banner.
  b.ingame_light = eng::CreateLight(1, b.mesh);
  eng::TurnEntity(b.ingame_light, 45, 45, 0);
  eng::HideEntity(b.ingame_light);
  return b;
}

void board_pass(const Banner& b, const Board& board) {
  if (b.view_camera) eng::HideEntity(b.view_camera);
  eng::ShowEntity(b.board_camera);
  board.reveal();
  eng::RenderWorld();
  eng::BackBufferToTex(b.board_texture, 0, 0);
  // Out of every other camera's sight (a window taller than wide would see
  // the board 20 units below the banner).
  board.conceal();
  eng::HideEntity(b.board_camera);
  if (b.view_camera) eng::ShowEntity(b.view_camera);
}

void ingame_board_pass(const Game& g, const Banner& b, const Board& board) {
  if (g.game_camera) eng::HideEntity(g.game_camera);
  eng::HideEntity(b.mesh);
  if (g.sun_light) eng::HideEntity(g.sun_light);
  eng::ShowEntity(b.board_camera);
  eng::ShowEntity(b.light);
  board.reveal();
  eng::RenderWorld();
  eng::BackBufferToTex(b.board_texture, 0, 0);
  board.conceal();
  eng::HideEntity(b.board_camera);
  eng::HideEntity(b.light);
  if (g.game_camera) eng::ShowEntity(g.game_camera);
  if (g.sun_light) eng::ShowEntity(g.sun_light);
  eng::ShowEntity(b.mesh);
}

bool menu_banner_step(const Game& g, const Banner& b, const Board& board, BoardStamp& stamp,
                      std::uint64_t state) {
  follow_focus_with_music(g);
  if (eng::FramesUnseen()) return false;
  if (stamp.changed(state)) board_pass(b, board);
  wave_step(b, eng::MilliSecs());
  eng::ShowEntity(b.mesh);
  return true;
}

bool ingame_banner_step(const Game& g, const Banner& b, const Board& board, BoardStamp& stamp,
                        std::uint64_t state) {
  if (eng::FramesUnseen()) return false;
  if (stamp.changed(state)) ingame_board_pass(g, b, board);
  wave_step(b, eng::MilliSecs());
  return true;
}

void render_ingame_banner_frame(const Game& g, const Banner& b) {
  // Without this the banner took the play light on top of the play's brighter
  // ambient and came out flat, saturated red.
  if (g.sun_light) eng::HideEntity(g.sun_light);
  if (b.ingame_light) eng::ShowEntity(b.ingame_light);
  eng::AmbientLight(kMenuAmbient, kMenuAmbient, kMenuAmbient);
  eng::RenderWorld();
  eng::AmbientLight(kPlayAmbient, kPlayAmbient, kPlayAmbient);
  if (b.ingame_light) eng::HideEntity(b.ingame_light);
  if (g.sun_light) eng::ShowEntity(g.sun_light);
}

void wave_step(const Banner& b, int millisecs) {
  const double t = static_cast<double>(millisecs / 8);
  const int n = eng::CountVertices(b.surface);
  for (int v = 0; v < n; ++v) {
    const float x = eng::VertexX(b.surface, v);
    const float y = eng::VertexY(b.surface, v);
    const double deg = t + 300.0 * static_cast<double>(x);
    eng::VertexCoords(b.surface, v, x, y,
                      static_cast<float>(0.05 * std::sin(deg * std::numbers::pi / 180.0)));
  }
  eng::UpdateNormals(b.mesh);
}

void free_banner(Banner& b) {
  if (b.board_texture) eng::FreeTexture(b.board_texture);
  // The in-game light is the banner's child: it goes before its parent.
  for (Handle e : {b.ingame_light, b.mesh, b.board_camera, b.light, b.view_camera})
    if (e) eng::FreeEntity(e);
  b = Banner{};
}

bool BoardStamp::changed(std::uint64_t state) {
  const int w = eng::GraphicsWidth(), h = eng::GraphicsHeight();
  if (drawn_ && state == state_ && w == width_ && h == height_) return false;
  drawn_ = true;
  state_ = state;
  width_ = w;
  height_ = h;
  return true;
}

namespace {

// x -> -x over the banner's vertices: its triangles turn their backs to the
// viewer, and its bounds (x symmetric) stay as they were. Twice is the identity.
void mirror_banner(const Banner& b) {
  const int n = eng::CountVertices(b.surface);
  for (int v = 0; v < n; ++v)
    eng::VertexCoords(b.surface, v, -eng::VertexX(b.surface, v), eng::VertexY(b.surface, v),
                      eng::VertexZ(b.surface, v));
}

}  // namespace

bool IngameBackdrop::keep(const Game& g, const Banner& b) {
  free();
  width_ = eng::GraphicsWidth();
  height_ = eng::GraphicsHeight();
  if (!g.game_camera || !b.mesh) return false;
  picture_ = eng::CreateTexture(width_, height_, 1, 1);
  camera_ = eng::CreateCamera();
  if (!picture_ || !camera_ || !eng::CameraClsTexture(camera_, picture_)) {
    free();
    return false;
  }
  eng::HideEntity(camera_);
  // The play camera's view exactly (the same place, turn, zoom and viewport),
  // but no further than the banner: the still scene beyond is the picture.
  const Handle c = g.game_camera;
  eng::PositionEntity(camera_, eng::EntityX(c, true), eng::EntityY(c, true), eng::EntityZ(c, true), true);
  eng::RotateEntity(camera_, eng::EntityPitch(c, true), eng::EntityYaw(c, true), eng::EntityRoll(c, true), true);
  const float d = eng::EntityDistance(b.mesh, c);
  eng::CameraRange(camera_, d / 2, d * 2);
  // The scene lit as the frame lights it, without the banner's pixels. The
  // banner stays in the render, turned to show its back (culled): hidden, it
  // would take its light (its child) along, and the renderer would order
  // equal things (the HUD's overlapping digits) as in another scene.
  mirror_banner(b);
  render_ingame_banner_frame(g, b);
  mirror_banner(b);
  eng::BackBufferToTex(picture_, 0, 0);
  return true;
}

void IngameBackdrop::render(const Game& g, const Banner& b) {
  if (!unavailable_ && (!picture_ || width_ != eng::GraphicsWidth() || height_ != eng::GraphicsHeight()))
    unavailable_ = !keep(g, b);
  if (unavailable_) {
    render_ingame_banner_frame(g, b);
    return;
  }
  eng::HideEntity(g.game_camera);
  eng::ShowEntity(camera_);
  render_ingame_banner_frame(g, b);
  eng::HideEntity(camera_);
  eng::ShowEntity(g.game_camera);
}

void IngameBackdrop::free() {
  if (camera_) eng::FreeEntity(camera_);
  if (picture_) eng::FreeTexture(picture_);
  camera_ = picture_ = 0;
}

void start_menu_music(Game& g) {
  stop_menu_music(g);  // never two menu tracks at once
  g.menu_music = eng::LoadSound("music\\track0.ogg", 1);
  if (!g.menu_music) return;
  g.menu_music_channel = eng::CueSound(g.menu_music);
  eng::ChannelVolume(g.menu_music_channel, static_cast<float>(g.music_volume) / 100.0f);
}

void follow_focus_with_music(const Game& g) {
  if (eng::Suspended())
    pause_channel(g.menu_music_channel);
  else
    resume_channel(g.menu_music_channel);
}

void stop_menu_music(Game& g) {
  if (g.menu_music_channel) eng::StopChannel(g.menu_music_channel);
  if (g.menu_music) eng::FreeSound(g.menu_music);
  g.menu_music_channel = 0;
  g.menu_music = 0;
}

void hide_help_plates(const Game& g) {
  for (Handle h : {g.help_model_1, g.help_model_2, g.help_sign})
    if (h) eng::HideEntity(h);
}

void retime_play_clock(Game& g) {
  g.frame_period = 40.0f / 3.0f;
  g.frame_clock = static_cast<std::int32_t>(static_cast<double>(eng::MilliSecs()) -
                                            static_cast<double>(g.frame_period));
}

int wrap_cursor(int cursor, int count) {
  if (cursor > count) return 1;
  if (cursor < 1) return count;
  return cursor;
}

int cursor_keys(int cursor, int count) {
  if (eng::KeyHit(eng::KEY_DOWN)) {
    cursor += 1;
    eng::FlushKeys();
  }
  if (eng::KeyHit(eng::KEY_UP)) {
    cursor -= 1;
    eng::FlushKeys();
  }
  return wrap_cursor(cursor, count);
}

}  // namespace ifold
