// Renders known scenes through the virtual backend's hidden GL window and
// checks pixels where something must be. The frames are kept as PNGs under
// the build tree (bin/render_gl_shots) for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/media/image.h"
#include "engine/platform/sdl/sdl_platform.h"
#include "engine/platform/virtual/virtual_platform.h"
#include "engine/render/render.h"
#include "engine/system.h"

using namespace eng;

namespace {

const std::string kShots = std::string(IFOLD_BIN_DIR) + "/render_gl_shots/";

struct Rgb {
  int r, g, b;
};

class RenderGl : public ::testing::Test {
 protected:
  static constexpr int W = 640, H = 480;

  void SetUp() override {
    std::filesystem::create_directories(kShots);
    VirtualConfig cfg;
    cfg.render = true;
    UsePlatform(std::make_unique<VirtualPlatform>(cfg));
    ASSERT_TRUE(Graphics3D(W, H, 0, 2, 60));
    if (!render::gl_ready()) GTEST_SKIP() << "no GL 3.3 context here";
    ClearWorld(true, true);
    AmbientLight(127, 127, 127);
  }
  void TearDown() override {
    ClearWorld(true, true);
    EndGraphics();
  }

  // Saves the back buffer under the test's name and reads it back.
  Image shot(const std::string& tag = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = kShots + info->name() + tag + ".png";
    EXPECT_TRUE(SaveBackBuffer(path));
    Image img;
    std::string err;
    EXPECT_TRUE(load_image_file(path, img, err)) << err;
    return img;
  }

  // A slanted textured quad drawn at render scales 0.5 and 0.7, scaled up by
  // a draw and on the CPU (with `text` drawn over it when given): the two
  // pictures agree within 2 of 255 and the comparison saw blended edges.
  // Returns the CPU path's picture at each scale.
  std::vector<Image> cpu_and_draw_scale_ups(const char* text) {
    AmbientLight(255, 255, 255);
    Handle quad = make_quad(1);
    EntityTexture(quad, LoadTexture(quadrant_image(), 1));
    PositionEntity(quad, 0.3f, 0.1f, 1.7f);
    TurnEntity(quad, 0, 0, 20);  // slanted edges: many in-between pixels
    CreateCamera();
    const bool was = render::cpu_upscale();
    std::vector<Image> cpu_pictures;
    for (float scale : {0.5f, 0.7f}) {
      Image pic[2];
      for (int cpu = 0; cpu < 2; ++cpu) {
        render::set_cpu_upscale(cpu == 1);
        RenderScale(scale);
        Flip(0);
        RenderWorld();
        if (text) Text(8, 8, text);
        pic[cpu] = shot(std::string(cpu ? "_cpu" : "_draw") + std::to_string(static_cast<int>(scale * 10)));
      }
      int worst = 0, edges = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          for (int c = 0; c < 3; ++c) {
            const int a = pic[0].pixel(x, y)[c], b = pic[1].pixel(x, y)[c];
            worst = std::max(worst, std::abs(a - b));
            edges += c == 0 && a > 30 && a < 225;
          }
      EXPECT_LE(worst, 2) << "scale " << scale;
      EXPECT_GT(edges, 500) << "scale " << scale;  // the comparison saw blended edges
      cpu_pictures.push_back(pic[1]);
    }
    render::set_cpu_upscale(was);
    RenderScale(1);
    return cpu_pictures;
  }

  static Rgb at(const Image& img, int x, int y) {
    const std::uint8_t* p = img.pixel(x, y);
    return {p[0], p[1], p[2]};
  }

  // Writes an image file for the engine to load.
  static std::string write_image(const std::string& name, int w, int h, bool alpha,
                                 const std::function<Rgb(int, int)>& f, int a = 255) {
    Image img;
    img.width = w;
    img.height = h;
    img.has_alpha = alpha;
    img.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb c = f(x, y);
        std::uint8_t* p = img.pixel(x, y);
        p[0] = static_cast<std::uint8_t>(c.r);
        p[1] = static_cast<std::uint8_t>(c.g);
        p[2] = static_cast<std::uint8_t>(c.b);
        p[3] = static_cast<std::uint8_t>(a);
      }
    const std::string path = kShots + name;
    EXPECT_TRUE(write_png(path, img));
    return path;
  }

  // Four quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
  static std::string quadrant_image() {
    return write_image("quadrants.png", 64, 64, false, [](int x, int y) -> Rgb {
      if (y < 32) return x < 32 ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
      return x < 32 ? Rgb{0, 0, 255} : Rgb{255, 255, 255};
    });
  }

  // A square of half-size s facing -z (toward a camera looking along +z),
  // texture v = 0 along its top edge.
  static Handle make_quad(float s) {
    Handle m = CreateMesh();
    Handle surf = CreateSurface(m);
    AddVertex(surf, -s, s, 0, 0, 0);
    AddVertex(surf, s, s, 0, 1, 0);
    AddVertex(surf, s, -s, 0, 1, 1);
    AddVertex(surf, -s, -s, 0, 0, 1);
    AddTriangle(surf, 0, 1, 2);
    AddTriangle(surf, 0, 2, 3);
    UpdateNormals(m);
    return m;
  }
};

#define EXPECT_COLOR(img, x, y, cond)                                             \
  do {                                                                            \
    const Rgb c_ = at(img, x, y);                                                 \
    const int r = c_.r, g = c_.g, b = c_.b;                                       \
    (void)r, (void)g, (void)b;                                                    \
    EXPECT_TRUE(cond) << "pixel (" << (x) << ", " << (y) << ") = " << r << ", " << g << ", " << b; \
  } while (0)

TEST_F(RenderGl, ColouredCubeInFrontOfTheCameraWithNinetyDegreeView) {
  Handle cam = CreateCamera();
  CameraClsColor(cam, 0, 0, 0);
  Handle light = CreateLight(1);  // shines along +z, onto the cube's front
  (void)light;
  Handle cube = CreateCube();
  PositionEntity(cube, 0, 0, 5);
  EntityColor(cube, 255, 40, 40);
  RenderWorld();
  Image img = shot();
  EXPECT_COLOR(img, W / 2, H / 2, r > 200 && g < 80 && b < 80);
  // The front face is at z = 4: half-size 1 spans W/2 * 1/4 = 80 pixels with a 90 degree view.
  EXPECT_COLOR(img, W / 2 + 70, H / 2, r > 200);
  EXPECT_COLOR(img, W / 2 + 90, H / 2, r < 10 && g < 10 && b < 10);
  EXPECT_COLOR(img, W / 2, H / 2 - 70, r > 200);
  EXPECT_COLOR(img, W / 2, H / 2 - 90, r < 10);
  EXPECT_COLOR(img, 5, 5, r < 10 && g < 10 && b < 10);

  // Unlit side: the light from the back leaves only the ambient share.
  RotateEntity(light, 0, 180, 0);
  RenderWorld();
  Image dim = shot("_ambient");
  EXPECT_COLOR(dim, W / 2, H / 2, r > 100 && r < 160);
}

TEST_F(RenderGl, CopiesOfOneMeshAreDrawnInstanced) {
  CreateCamera();
  CreateLight(1);
  Handle cube = CreateCube();
  PositionEntity(cube, 0, 0, 30);
  for (int i = 0; i < 99; ++i) {
    Handle c = CopyEntity(cube);
    PositionEntity(c, static_cast<float>(i % 10 - 5) * 3, static_cast<float>(i / 10 - 5) * 3, 30);
  }
  RenderWorld();
  EXPECT_EQ(LastDrawCalls(), 1);
  Image img = shot();
  EXPECT_COLOR(img, W / 2 - 160, H / 2 - 120, r > 60);
}

TEST_F(RenderGl, MaskedTextureCutsOutBlackTexels) {
  const std::string file = write_image("mask.png", 64, 64, false,
                                       [](int x, int) -> Rgb { return x < 32 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; });
  Handle cam = CreateCamera();
  CameraClsColor(cam, 0, 0, 200);
  AmbientLight(255, 255, 255);
  Handle tex = LoadTexture(file, 1 | 4);
  ASSERT_NE(tex, 0);
  Handle q = make_quad(2);
  PositionEntity(q, 0, 0, 4);
  EntityTexture(q, tex);
  RenderWorld();
  Image img = shot();
  // Quad spans W/2 * 2/4 = 160 px each side of the centre.
  EXPECT_COLOR(img, W / 2 - 80, H / 2, b > 180 && r < 20);   // cut out: background shows
  EXPECT_COLOR(img, W / 2 + 80, H / 2, r > 240 && g > 240);  // white half drawn
}

TEST_F(RenderGl, SpriteFacesTheCameraAndBlends) {
  const std::string file = write_image("white.png", 16, 16, false, [](int, int) -> Rgb { return {255, 255, 255}; });
  Handle cam = CreateCamera();
  RotateEntity(cam, 20, 70, 0);  // look somewhere oblique
  Handle spr = LoadSprite(file, 1);
  ASSERT_NE(spr, 0);
  // Ten units ahead of the camera; half-size 1 covers W/2 / 10 = 32 pixels.
  PositionEntity(spr, 0, 0, 0);
  RotateEntity(spr, 0, 0, 0);
  {
    Handle probe = CreatePivot();
    RotateEntity(probe, 20, 70, 0);
    MoveEntity(probe, 0, 0, 10);
    PositionEntity(spr, EntityX(probe), EntityY(probe), EntityZ(probe));
    FreeEntity(probe);
  }
  RenderWorld();
  Image img = shot();
  for (auto [dx, dy] : {std::pair{0, 0}, {28, 0}, {-28, 0}, {0, 28}, {0, -28}, {25, 25}})
    EXPECT_COLOR(img, W / 2 + dx, H / 2 + dy, r > 240 && g > 240 && b > 240);
  EXPECT_COLOR(img, W / 2 + 40, H / 2, r < 10);

  ScaleSprite(spr, 2, 1);
  EntityAlpha(spr, 0.5f);
  RenderWorld();
  Image half = shot("_scaled_alpha");
  EXPECT_COLOR(half, W / 2 + 50, H / 2, r > 110 && r < 145);  // half white over black
  EXPECT_COLOR(half, W / 2, H / 2 + 40, r < 10);
}

TEST_F(RenderGl, CameraLookingStraightDownShowsPlusZUpAndPlusXRight) {
  Handle cam = CreateCamera();
  RotateEntity(cam, 90, 0, 0);
  AmbientLight(255, 255, 255);
  Handle tex = LoadTexture(quadrant_image(), 1);
  // A plane 10 below the camera, facing up: image top toward +z, image left toward -x.
  Handle m = CreateMesh();
  Handle s = CreateSurface(m);
  AddVertex(s, -8, -10, 8, 0, 0);
  AddVertex(s, 8, -10, 8, 1, 0);
  AddVertex(s, 8, -10, -8, 1, 1);
  AddVertex(s, -8, -10, -8, 0, 1);
  AddTriangle(s, 0, 1, 2);
  AddTriangle(s, 0, 2, 3);
  EntityTexture(m, tex);
  // A marker cube at +x, +z must land top-right.
  Handle marker = CreateCube();
  PositionEntity(marker, 6, -9, 6);
  ScaleEntity(marker, 0.5f, 0.5f, 0.5f);
  EntityColor(marker, 255, 255, 0);
  RenderWorld();
  Image img = shot();
  EXPECT_COLOR(img, W / 2 - 100, H / 2 - 40, r > 200 && g < 60 && b < 60);   // red: -x, +z
  EXPECT_COLOR(img, W / 2 + 40, H / 2 - 100, g > 200 && r < 60);             // green: +x, +z
  EXPECT_COLOR(img, W / 2 - 100, H / 2 + 100, b > 200 && r < 60);            // blue: -x, -z
  EXPECT_COLOR(img, W / 2 + 100, H / 2 + 40, r > 200 && g > 200 && b > 200); // white: +x, -z
  // marker at (6, 6) in a view 10 deep: 6/10 * 320 = 192 px right and 6/10 * 320 = 192 px up
  EXPECT_COLOR(img, W / 2 + 192, H / 2 - 192, r > 200 && g > 200 && b < 60);
}

TEST_F(RenderGl, BackBufferToTexRoundTripReadsUprightThroughFlippedScale) {
  // Board: the quadrant plane seen from above into the top-left 128x128 pixels.
  AmbientLight(255, 255, 255);
  Handle board_tex = LoadTexture(quadrant_image(), 1);
  Handle board = CreateMesh();
  Handle s = CreateSurface(board);
  AddVertex(s, -10, -10, 10, 0, 0);
  AddVertex(s, 10, -10, 10, 1, 0);
  AddVertex(s, 10, -10, -10, 1, 1);
  AddVertex(s, -10, -10, -10, 0, 1);
  AddTriangle(s, 0, 1, 2);
  AddTriangle(s, 0, 2, 3);
  EntityTexture(board, board_tex);
  Handle board_cam = CreateCamera();
  RotateEntity(board_cam, 90, 0, 0);
  CameraViewport(board_cam, 0, 0, 128, 128);
  CameraClsColor(board_cam, 180, 0, 0);

  // Banner: rows of vertices with v = 0 on top, like the menu's cloth strip.
  Handle capture = CreateTexture(128, 128, 1, 1);
  ScaleTexture(capture, 1, -1);
  Handle banner = make_quad(1);
  PositionEntity(banner, 0, 0, 20);
  EntityTexture(banner, capture);
  Handle view_cam = CreateCamera();
  PositionEntity(view_cam, 0, 0, 18);
  HideEntity(view_cam);

  RenderWorld();
  shot("_board");
  BackBufferToTex(capture, 0, 0);
  HideEntity(board_cam);
  ShowEntity(view_cam);
  HideEntity(board);
  RenderWorld();
  Image img = shot();
  // The banner (half-size 1 at distance 2) covers 160 px around the centre.
  EXPECT_COLOR(img, W / 2 - 80, H / 2 - 80, r > 200 && g < 60 && b < 60);   // red top-left
  EXPECT_COLOR(img, W / 2 + 80, H / 2 - 80, g > 200 && r < 60);             // green top-right
  EXPECT_COLOR(img, W / 2 - 80, H / 2 + 80, b > 200 && r < 60);             // blue bottom-left
  EXPECT_COLOR(img, W / 2 + 80, H / 2 + 80, r > 200 && g > 200 && b > 200); // white bottom-right
}

TEST_F(RenderGl, NormalMapLayerShadesByTheDirectionalLight) {
  // Left third tilted toward +u (the quad's right), middle flat, right third toward -u.
  const std::string bump = write_image("bump.png", 48, 16, false, [](int x, int) -> Rgb {
    if (x < 16) return {218, 128, 218};
    if (x < 32) return {128, 128, 255};
    return {38, 128, 218};
  });
  const std::string colour = write_image("grey.png", 8, 8, false, [](int, int) -> Rgb { return {200, 200, 200}; });
  CreateCamera();
  AmbientLight(0, 0, 0);
  Handle light = CreateLight(1);
  RotateEntity(light, 0, 45, 0);  // shines along (-1, 0, 1): comes from the right
  Handle q = make_quad(3);
  PositionEntity(q, 0, 0, 4);
  Handle tb = LoadTexture(bump, 1);
  Handle tc = LoadTexture(colour, 1);
  TextureBlend(tb, 4);
  TextureBlend(tc, 2);
  EntityTexture(q, tb, 0, 0);
  EntityTexture(q, tc, 0, 1);
  RenderWorld();
  Image img = shot();
  // Quad of half-size 3 at distance 4 spans 240 px each side; thirds are 160 px wide.
  const int toward = at(img, W / 2 - 160, H / 2).r, flat = at(img, W / 2, H / 2).r,
            away = at(img, W / 2 + 160, H / 2).r;
  EXPECT_GT(toward, flat + 30);
  EXPECT_GT(flat, away + 30);
  EXPECT_NEAR(flat, 200 * 0.707, 12);  // the plain colour layer, lit at 45 degrees
}

TEST_F(RenderGl, SmoothNormalsAreLitPerPixelAndFlatFacesEvenly) {
  // A ridge toward the camera: two panels sharing their middle edge, so the
  // shared normals bend across each panel. A flat quad beside it is lit evenly.
  CreateCamera();
  AmbientLight(0, 0, 0);
  Handle light = CreateLight(1);
  RotateEntity(light, 0, 45, 0);  // shines along (-1, 0, 1): comes from the right
  Handle ridge = CreateMesh();
  Handle s = CreateSurface(ridge);
  const float xs[3] = {-2, 0, 2}, zs[3] = {0, -1, 0};
  for (float y : {2.0f, -2.0f})
    for (int i = 0; i < 3; ++i) AddVertex(s, xs[i], y, zs[i]);
  AddTriangle(s, 0, 1, 4);
  AddTriangle(s, 0, 4, 3);
  AddTriangle(s, 1, 2, 5);
  AddTriangle(s, 1, 5, 4);
  UpdateNormals(ridge);
  PositionEntity(ridge, 0, 1, 5);
  Handle flat = make_quad(1);
  PositionEntity(flat, 0, -2.5f, 5);
  RenderWorld();
  Image img = shot();
  // The ridge spans x = 192..448 on screen (its edges at depth 5, its middle at 4), y above the centre.
  const int y = H / 2 - 64;
  const int left_edge = at(img, 200, y).r, left_mid = at(img, 300, y).r, right_mid = at(img, 340, y).r,
            right_edge = at(img, 440, y).r;
  EXPECT_GT(left_mid, left_edge + 40);   // turning toward the light across the left panel
  EXPECT_GT(right_edge, right_mid + 20);
  EXPECT_GT(right_mid, left_mid);
  // The flat quad faces -z: lit at 45 degrees all over.
  const int fy = H / 2 + 160;
  EXPECT_NEAR(at(img, 280, fy).r, 255 * 0.707, 10);
  EXPECT_NEAR(at(img, 360, fy).r, 255 * 0.707, 10);
}

TEST_F(RenderGl, TextIsDrawnWhereAsked) {
  Cls();
  Text(100, 50, "IRONFOLD 1.10");
  Image img = shot();
  int lit = 0;
  for (int y = 50; y < 68; ++y)
    for (int x = 100; x < 100 + 13 * 9; ++x) lit += at(img, x, y).r > 128;
  EXPECT_GT(lit, 150);
  int outside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if ((y < 48 || y > 70 || x < 98 || x > 100 + 13 * 9 + 2) && at(img, x, y).r > 0) ++outside;
  EXPECT_EQ(outside, 0);
}

TEST_F(RenderGl, TwoCamerasDrawIntoTheirOwnViewports) {
  Handle left = CreateCamera();
  CameraViewport(left, 0, 0, W / 2, H);
  CameraClsColor(left, 200, 0, 0);
  Handle right = CreateCamera();
  CameraViewport(right, W / 2, 0, W / 2, H / 2);
  CameraClsColor(right, 0, 200, 0);
  AmbientLight(255, 255, 255);
  Handle cube = CreateCube();
  PositionEntity(cube, 0, 0, 10);
  EntityColor(cube, 0, 0, 255);
  Cls();
  RenderWorld();
  Image img = shot();
  EXPECT_COLOR(img, 10, 10, r > 190 && g < 10);                     // left clear colour
  EXPECT_COLOR(img, W - 10, 10, g > 190 && r < 10);                 // right top
  EXPECT_COLOR(img, W - 10, H - 10, r < 10 && g < 10 && b < 10);    // untouched bottom-right
  EXPECT_COLOR(img, W / 4, H / 2, b > 200 && r < 10);               // cube centred in the left view
  EXPECT_COLOR(img, 3 * W / 4, H / 4, b > 200 && g < 10);           // and in the right one
  HideEntity(left);
  Cls();
  RenderWorld();
  Image one = shot("_one_hidden");
  EXPECT_COLOR(one, 10, 10, r < 10 && g < 10 && b < 10);
}

// The render scale: a camera that fills the window draws at fewer pixels and
// is scaled up under full-size text; one over part of the window (a board
// copied into a texture) is drawn as at full scale.
TEST_F(RenderGl, RenderScaleDrawsFullWindowCamerasSmallerAndScalesThemUp) {
  AmbientLight(255, 255, 255);
  Handle quad = make_quad(1);
  EntityTexture(quad, LoadTexture(quadrant_image(), 1));
  PositionEntity(quad, 0, 0, 1.5f);  // fills the middle 427 x 320 pixels
  Handle cam = CreateCamera();
  struct Case {
    const char* name;
    int vp[4];  // -1: the whole window
  };
  const Case cases[] = {{"whole", {-1, 0, 0, 0}}, {"part", {0, 0, W / 2, H}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.vp[0] >= 0) CameraViewport(cam, k.vp[0], k.vp[1], k.vp[2], k.vp[3]);
    Image pic[2];
    for (int i = 0; i < 2; ++i) {
      RenderScale(i == 0 ? 1.0f : 0.5f);
      Cls();
      RenderWorld();
      Text(8, 8, "SCORE 0120");  // over the black clear colour at both scales
      pic[i] = shot(std::string("_") + k.name + (i ? "_half" : "_full"));
      Flip(0);
    }
    EXPECT_FLOAT_EQ(CurrentRenderScale(), 0.5f);
    // The text is drawn at full size after the scale-up: the same pixels.
    int text_diff = 0, text_lit = 0;
    for (int y = 6; y < 28; ++y)
      for (int x = 6; x < 8 + 10 * 9 + 2; ++x) {
        text_diff += std::memcmp(pic[0].pixel(x, y), pic[1].pixel(x, y), 3) != 0;
        text_lit += pic[1].pixel(x, y)[0] > 128;
      }
    EXPECT_EQ(text_diff, 0);
    EXPECT_GT(text_lit, 100);
    // Inside the quadrants the colours are the same; across their edges the
    // smaller picture, scaled up, has more in-between shades.
    const int cx = k.vp[0] >= 0 ? W / 4 : W / 2, half = k.vp[0] >= 0 ? 53 : 107;
    const Rgb want[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int q = 0; q < 4; ++q) {
      const Rgb c = at(pic[1], cx + (q % 2 ? half : -half) / 2, H / 2 + (q / 2 ? 80 : -80));
      EXPECT_NEAR(c.r, want[q].r, 12) << q;
      EXPECT_NEAR(c.g, want[q].g, 12) << q;
      EXPECT_NEAR(c.b, want[q].b, 12) << q;
    }
    int between[2] = {0, 0}, diff = 0;
    for (int i = 0; i < 2; ++i)
      for (int x = 0; x < W; ++x) {
        const int r = at(pic[i], x, H / 2 - 80).r;
        between[i] += r > 30 && r < 225;
      }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) diff += std::memcmp(pic[0].pixel(x, y), pic[1].pixel(x, y), 3) != 0;
    if (k.vp[0] < 0) {
      EXPECT_GT(between[1], between[0]);
      EXPECT_GT(diff, 0);
    } else {
      EXPECT_EQ(diff, 0);  // a camera over part of the window is not scaled
    }
  }
  RenderScale(1);
}

TEST_F(RenderGl, ScaledPictureIsWhatClsClearsCopiesReadAndTheScaleGivesBack) {
  AmbientLight(255, 255, 255);
  Handle quad = make_quad(1);
  EntityColor(quad, 0, 255, 0);
  PositionEntity(quad, 0, 0, 1.5f);
  CreateCamera();
  Handle tex = CreateTexture(64, 64, 1, 1);
  Handle shown = make_quad(1);
  EntityTexture(shown, tex);
  PositionEntity(shown, 0, 0, 1.5f);
  RenderWorld();  // every object of the scene made, at full scale
  Flip(0);
  const int objects = render::live_gl_objects();
  HideEntity(shown);
  RenderScale(0.6f);
  // Cls after a scaled RenderWorld clears it as it clears a full-size one.
  RenderWorld();
  Cls();
  Image cleared = shot("_cleared");
  EXPECT_COLOR(cleared, W / 2, H / 2, r == 0 && g == 0 && b == 0);
  // A copy into a texture reads the picture scaled up.
  RenderWorld();
  BackBufferToTex(tex, W / 2 - 32, H / 2 - 32);
  Cls();
  ShowEntity(shown);
  HideEntity(quad);
  RenderWorld();
  Image copied = shot("_copied");
  EXPECT_COLOR(copied, W / 2, H / 2, g > 240 && r < 10 && b < 10);
  Flip(0);
  EXPECT_GT(render::live_gl_objects(), objects);  // the scaled target
  // Back at scale 1, the scaled target goes at the next present.
  RenderScale(1);
  Flip(0);
  EXPECT_EQ(render::live_gl_objects(), objects);
}

TEST_F(RenderGl, ScaleUpOnTheCpuGivesTheFilteredDrawsPicture) { cpu_and_draw_scale_ups(nullptr); }

// The same in a real window, whose back buffer the CPU path fills with a
// picture stored top row first in BGRA order: it must still be the draw's
// picture, upright and in its colours.
class RenderGlWindow : public RenderGl {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(kShots);
    UsePlatform(std::make_unique<SdlPlatform>());
    if (!Graphics3D(W, H, 0, 2, 60) || !render::gl_ready()) GTEST_SKIP() << "no SDL GL window here";
    ClearWorld(true, true);
  }
};

TEST_F(RenderGlWindow, ScaleUpOnTheCpuIntoTheWindowGivesTheFilteredDrawsPicture) {
  for (const Image& pic : cpu_and_draw_scale_ups("SCORE 0120")) {
    // Upright and in its colours: red above blue on the quad's left half.
    EXPECT_COLOR(pic, 300, 150, r > 200 && g < 40 && b < 40);
    EXPECT_COLOR(pic, 300, 330, b > 200 && r < 40 && g < 40);
  }
}

// A picture to clear to: a blue frame with a red square in its top-left
// corner (or another colour), read back and kept in a texture of the window's size.
Handle paint_picture(Handle tex, int r, int g, int b) {
  Handle painter = CreateCamera();
  CameraClsColor(painter, 0, 0, 255);
  RenderWorld();
  CameraViewport(painter, 0, 0, 64, 48);
  CameraClsColor(painter, r, g, b);
  RenderWorld();
  BackBufferToTex(tex, 0, 0);
  FreeEntity(painter);
  return tex;
}

TEST_F(RenderGl, ACameraThatClearsToAPictureDrawsAtFullSizeAtAnyScale) {
  // Its picture is the window's size: scaled, it used to be copied into the
  // back buffer and then covered by the scale-up of an empty target.
  AmbientLight(255, 255, 255);
  const Handle tex = paint_picture(CreateTexture(W, H, 1, 1), 255, 0, 0);
  Handle cam = CreateCamera();
  ASSERT_TRUE(CameraClsTexture(cam, tex));
  Handle quad = make_quad(0.3f);
  EntityColor(quad, 0, 255, 0);
  PositionEntity(quad, 0, 0, 1.5f);
  Image pic[2];
  for (int i = 0; i < 2; ++i) {
    RenderScale(i == 0 ? 1.0f : 0.5f);
    Flip(0);
    RenderWorld();
    pic[i] = shot(i ? "_half" : "_full");
  }
  EXPECT_COLOR(pic[1], 10, 10, r > 240 && g < 10 && b < 10);
  EXPECT_COLOR(pic[1], W - 10, H - 10, b > 240 && r < 10 && g < 10);
  EXPECT_COLOR(pic[1], W / 2, H / 2, g > 240 && r < 10 && b < 10);
  EXPECT_EQ(std::memcmp(pic[0].rgba.data(), pic[1].rgba.data(), pic[0].rgba.size()), 0);
  RenderScale(1);
}

TEST_F(RenderGlWindow, PictureClearedToIsCopiedIntoTheWindowAsItIsAndFollowsNewCopiesIntoIt) {
  // On a software renderer the picture is kept again in the window's order
  // for a plain copy; the frame must be the one the direct copy gives, byte
  // for byte, and a new picture copied into the texture must show.
  const Handle tex = CreateTexture(W, H, 1, 1);
  Handle cam = CreateCamera();
  const bool was = render::cpu_upscale();
  Image first;
  for (const Rgb corner : {Rgb{255, 0, 0}, Rgb{0, 255, 0}}) {
    SCOPED_TRACE(corner.r ? "red corner" : "green corner");
    HideEntity(cam);
    paint_picture(tex, corner.r, corner.g, corner.b);
    ShowEntity(cam);
    ASSERT_TRUE(CameraClsTexture(cam, tex));
    Image pic[2];
    for (int kept = 0; kept < 2; ++kept) {
      render::set_cpu_upscale(kept == 1);
      Cls();
      RenderWorld();
      pic[kept] = shot(std::string(kept ? "_kept" : "_direct") + (corner.r ? "_red" : "_green"));
    }
    EXPECT_COLOR(pic[1], 10, 10, r == corner.r && g == corner.g && b == corner.b);
    EXPECT_COLOR(pic[1], W - 10, H - 10, r == 0 && g == 0 && b == 255);
    EXPECT_EQ(std::memcmp(pic[0].rgba.data(), pic[1].rgba.data(), pic[0].rgba.size()), 0);
    if (corner.r == 0) {
      EXPECT_NE(std::memcmp(first.rgba.data(), pic[1].rgba.data(), first.rgba.size()), 0);
    }
    first = pic[1];
  }
  render::set_cpu_upscale(was);
}

TEST(RenderScaleSetting, ParsesAutoAndNumbersFromHalfToOne) {
  struct Case {
    const char* text;
    bool ok;
    float scale;
  };
  const Case cases[] = {{"auto", true, 0},     {"1", true, 1},       {"0.5", true, 0.5f}, {"0.75", true, 0.75f},
                        {"0.49", false, 0},    {"1.01", false, 0},   {"", false, 0},      {"Auto", false, 0},
                        {"0.7x", false, 0},    {"nan", false, 0},    {"-1", false, 0},    {" 0.8", true, 0.8f}};
  for (const Case& k : cases) {
    float s = -7;
    EXPECT_EQ(ParseRenderScale(k.text, s), k.ok) << '"' << k.text << '"';
    if (k.ok) {
      EXPECT_FLOAT_EQ(s, k.scale) << '"' << k.text << '"';
    }
  }
}

TEST_F(RenderGl, ClosingAndReopeningTwentyTimesLeaksNoGlObjects) {
  const std::string file = quadrant_image();
  Handle cam = CreateCamera();
  Handle cube = CreateCube();
  PositionEntity(cube, 0, 0, 5);
  EntityTexture(cube, LoadTexture(file, 1));
  Handle spr = LoadSprite(file, 2);
  PositionEntity(spr, 2, 0, 5);
  Handle anim = LoadAnimTexture(file, 1, 32, 32, 0, 4);
  Handle c2 = CopyEntity(cube);
  PositionEntity(c2, -2, 0, 5);
  EntityTexture(c2, anim, 3);
  (void)cam;
  int live_after_render = -1;
  for (int i = 0; i < 20; ++i) {
    RenderWorld();
    Text(0, 0, "x");
    Flip(0);
    const int live = render::live_gl_objects();
    EXPECT_GT(live, 0);
    if (live_after_render < 0) live_after_render = live;
    EXPECT_EQ(live, live_after_render) << "round " << i;
    EndGraphics();
    EXPECT_FALSE(GraphicsOpen());
    EXPECT_EQ(render::live_gl_objects(), 0) << "round " << i;
    ASSERT_TRUE(Graphics3D(W, H, 0, 2, 60));
  }
  AmbientLight(255, 255, 255);
  RenderWorld();
  Image img = shot();
  // The copy at x = -2 shows frame 3 of the cut image: the white quadrant.
  EXPECT_COLOR(img, W / 2 - 160, H / 2, r > 200 && g > 200 && b > 200);
}

// The game's own backend: a real window, drawing into its back buffer, then
// the multisampled back buffer that AntiAlias(1) adds.
TEST_F(RenderGl, ClearWorldReleasesTheGlObjectsOfWhatItFrees) {
  const std::string file = quadrant_image();
  int after_clear = -1;
  for (int round = 0; round < 3; ++round) {
    CreateCamera();
    for (int i = 0; i < 5; ++i) {
      Handle m = make_quad(1);  // a mesh of its own each time
      PositionEntity(m, static_cast<float>(i) - 2, 0, 6);
      EntityTexture(m, LoadTexture(file, 1));
    }
    RenderWorld();
    const int with_scene = render::live_gl_objects();
    ClearWorld(true, true);
    const int cleared = render::live_gl_objects();
    EXPECT_LE(cleared, with_scene - 5 * 4);  // 5 textures and 5 x (array, 2 buffers) at least
    if (after_clear < 0) after_clear = cleared;
    EXPECT_EQ(cleared, after_clear) << "round " << round;
  }
}

TEST(RenderWindow, WindowBackBufferWithAndWithoutMultisampling) {
  UsePlatform(std::make_unique<SdlPlatform>());
  if (!Graphics3D(320, 240, 0, 2, 60) || !render::gl_ready()) GTEST_SKIP() << "no SDL GL window here";
  ClearWorld(true, true);
  AmbientLight(255, 255, 255);
  CreateCamera();
  Handle cube = CreateCube();
  PositionEntity(cube, 0, 0, 4);
  TurnEntity(cube, 0, 0, 30);
  EntityColor(cube, 0, 255, 0);
  Handle board = CreateTexture(64, 64);
  for (int aa : {0, 1}) {
    AntiAlias(aa);
    RenderWorld();
    BackBufferToTex(board, 128, 88);  // the centre of the picture
    const std::string path = kShots + "window_aa" + std::to_string(aa) + ".png";
    ASSERT_TRUE(SaveBackBuffer(path));
    Flip(0);
    Image img;
    std::string err;
    ASSERT_TRUE(load_image_file(path, img, err)) << err;
    const std::uint8_t* c = img.pixel(160, 120);
    EXPECT_GT(c[1], 240) << "aa " << aa;
    EXPECT_LT(c[0], 10) << "aa " << aa;
    if (aa && render::multisample_samples() > 0) {
      // A tilted edge gets in-between shades once multisampled.
      int partial = 0;
      for (int y = 60; y < 180; ++y)
        for (int x = 60; x < 260; ++x) {
          const int g = img.pixel(x, y)[1];
          partial += g > 20 && g < 230;
        }
      EXPECT_GT(partial, 50);
    }
  }
  ClearWorld(true, true);
  EndGraphics();
  EXPECT_EQ(render::live_gl_objects(), 0);
  AntiAlias(0);
}

// Half-clear sprites of two pictures of one size, interleaved in depth, draw
// in one call from a shared array, each with its own picture and frame, in
// back-to-front order; a picture drawn into between frames shows its new
// content.
TEST_F(RenderGl, SpritesOfTwoPicturesInterleavedDrawTogether) {
  const std::string red = write_image("pool_red.png", 16, 16, false, [](int, int) -> Rgb { return {255, 0, 0}; });
  // two frames side by side: green, then white
  const std::string strip = write_image("pool_strip.png", 32, 16, false,
                                        [](int x, int) -> Rgb { return x < 16 ? Rgb{0, 255, 0} : Rgb{255, 255, 255}; });
  Handle cam = CreateCamera();
  Handle anim = LoadAnimTexture(strip, 1, 16, 16, 0, 2);
  ASSERT_NE(anim, 0);
  // Ten units ahead a sprite of half-size 1 covers W/2 / 10 = 32 pixels each side.
  Handle far_red = LoadSprite(red, 1);
  PositionEntity(far_red, 0, 0, 10);
  ScaleSprite(far_red, 2, 2);
  Handle mid_white = LoadSprite(red, 1);
  EntityTexture(mid_white, anim, 1);
  PositionEntity(mid_white, 0, 0, 9);
  Handle near_red = LoadSprite(red, 1);
  PositionEntity(near_red, 0.5f, 0, 8);
  ScaleSprite(near_red, 0.25f, 0.25f);
  Handle side_green = LoadSprite(red, 1);
  EntityTexture(side_green, anim, 0);
  PositionEntity(side_green, -3, 0, 7);  // its own spot, nearest of all
  for (Handle e : {far_red, mid_white, near_red, side_green}) EntityAlpha(e, 0.5f);
  RenderWorld();
  EXPECT_EQ(LastDrawCalls(), 1);
  Image img = shot();
  EXPECT_COLOR(img, W / 2 + 50, H / 2, r > 120 && r < 135 && g < 5 && b < 5);  // the far red alone over black
  // white over red: (255 + 128) / 2 and half white
  EXPECT_COLOR(img, W / 2 - 20, H / 2, r > 185 && r < 200 && g > 120 && g < 135 && b > 120 && b < 135);
  // the near red over white over red
  EXPECT_COLOR(img, W / 2 + 40 - 32 + 4, H / 2, r > 215 && r < 230 && g > 55 && g < 70 && b > 55 && b < 70);
  EXPECT_COLOR(img, W / 2 - 3 * W / 14, H / 2, r < 5 && g > 120 && g < 135 && b < 5);  // frame 0, green

  // The red picture drawn into: the sprites show it from the next frame on.
  Handle canvas = CreateTexture(16, 16, 1);
  EntityTexture(far_red, canvas);
  EntityTexture(near_red, canvas);
  for (Rgb c : {Rgb{0, 0, 255}, Rgb{255, 255, 0}}) {
    for (Handle e : {far_red, mid_white, near_red, side_green}) HideEntity(e);
    CameraClsColor(cam, static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
    RenderWorld();
    BackBufferToTex(canvas, 0, 0);
    for (Handle e : {far_red, mid_white, near_red, side_green}) ShowEntity(e);
    CameraClsColor(cam, 0, 0, 0);
    RenderWorld();
    EXPECT_EQ(LastDrawCalls(), 1);
    Image now = shot(c.r ? "_yellow" : "_blue");
    const Rgb half{c.r / 2, c.g / 2, c.b / 2};
    EXPECT_COLOR(now, W / 2 + 50, H / 2,
                 std::abs(r - half.r) < 4 && std::abs(g - half.g) < 4 && std::abs(b - half.b) < 4);
  }
}

TEST(RenderNoGl, DrawsNothingAndSavesNothingWithoutAContext) {
  UsePlatform(std::make_unique<VirtualPlatform>());
  ASSERT_TRUE(Graphics3D(320, 240, 0, 2, 60));
  Handle cam = CreateCamera();
  Handle cube = CreateCube();
  PositionEntity(cube, 0, 0, 5);
  RenderWorld();
  Text(0, 0, "nothing");
  EXPECT_EQ(LastDrawCalls(), 0);
  EXPECT_FALSE(SaveBackBuffer(kShots + "none.png"));
  Flip(0);
  EndGraphics();
  FreeEntity(cam);
  FreeEntity(cube);
}

}  // namespace
