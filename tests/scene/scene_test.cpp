// Headless scene graph: transforms, hierarchy, copies, freeing, handles, meshes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include "engine/engine.h"
#include "engine/scene/scene_access.h"

using namespace eng;

namespace {

// Every test starts and ends with ClearWorld(true, true), which frees all entities and all
// textures, so live counts and handle checks see only what the test itself made.
class Scene : public ::testing::Test {
 protected:
  void SetUp() override { ClearWorld(true, true); }
  void TearDown() override { ClearWorld(true, true); }
};

// Checks all three coordinates within tol; global false reads the position in the parent's space,
// true in world space.
void expect_pos(Handle e, float x, float y, float z, bool global, float tol = 1e-4f) {
  EXPECT_NEAR(EntityX(e, global), x, tol);
  EXPECT_NEAR(EntityY(e, global), y, tol);
  EXPECT_NEAR(EntityZ(e, global), z, tol);
}

// Where MoveEntity(0, 0, 1) takes an unparented pivot after a rotation.
TEST_F(Scene, ForwardDirectionFollowsYawAndPitch) {
  // Angles in degrees, then the expected point after one unit of forward movement from the origin.
  struct Case {
    float pitch, yaw, roll;
    float x, y, z;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 1},       // yaw 0 faces +z
      {0, 90, 0, -1, 0, 0},     // yaw 90 faces -x
      {0, -90, 0, 1, 0, 0},     // yaw -90 faces +x
      {0, 180, 0, 0, 0, -1},    // turned round
      {90, 0, 0, 0, -1, 0},     // positive pitch: nose down
      {-90, 0, 0, 0, 1, 0},     // negative pitch: nose up
      {0, 450, 0, -1, 0, 0},    // unwrapped angles still rotate correctly
      {0, 0, 37, 0, 0, 1},      // roll does not change the heading
  };
  // Each case gets its own pivot and frees it, so turns never carry over from one case to the
  // next.
  for (const Case& c : cases) {
    Handle p = CreatePivot();
    RotateEntity(p, c.pitch, c.yaw, c.roll);
    MoveEntity(p, 0, 0, 1);
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " yaw " << c.yaw << " roll " << c.roll);
    expect_pos(p, c.x, c.y, c.z, false);
    // With no parent, local and world positions must agree.
    expect_pos(p, c.x, c.y, c.z, true);
    FreeEntity(p);
  }
}

TEST_F(Scene, MoveEntityAfterTurnsUsesOwnAxesInWorldUnits) {
  Handle p = CreatePivot();
  ScaleEntity(p, 0.05f, 0.05f, 0.05f);  // its own scale never shrinks the step
  MoveEntity(p, 0, 0, 10);              // (0, 0, 10)
  TurnEntity(p, 0, 90, 0);
  MoveEntity(p, 0, 0, 5);               // facing -x: (-5, 0, 10)
  TurnEntity(p, 0, 90, 0);
  MoveEntity(p, 2, 0, 1);               // facing -z, right is -x: (-7, 0, 9)
  expect_pos(p, -7, 0, 9, true);
  // After two 90 degree turns, yaw is 180, which leaves local up as world +y, so y simply rises by
  // 3.
  MoveEntity(p, 0, 3, 0);
  expect_pos(p, -7, 3, 9, true);
}

// Yaw adds up without wrapping: 10 × 90 = 900, then 900 − 1000 = −100. RotateEntity stores 725 as
// given, not 5.
TEST_F(Scene, TurnEntityAddsAndNeverWraps) {
  Handle p = CreatePivot();
  for (int i = 0; i < 10; ++i) TurnEntity(p, 0, 90, 0);
  EXPECT_FLOAT_EQ(EntityYaw(p), 900);
  TurnEntity(p, 0, -1000, 0);
  EXPECT_FLOAT_EQ(EntityYaw(p), -100);
  RotateEntity(p, 10, 725, -3);
  EXPECT_FLOAT_EQ(EntityPitch(p), 10);
  EXPECT_FLOAT_EQ(EntityYaw(p), 725);
  EXPECT_FLOAT_EQ(EntityRoll(p), -3);
}

TEST_F(Scene, ChildPivotFollowsTurningMovingScaledParent) {
  // A muzzle pivot in the tank's scaled space.
  Handle tank = CreatePivot();
  // The scale is uneven, so the child's offset is scaled per axis: local (0, 30, 20) lands at
  // world (0, 2.43, 1.62).
  ScaleEntity(tank, 0.08f, 0.081f, 0.081f);
  Handle muzzle = CreatePivot(tank);
  PositionEntity(muzzle, 0, 30, 20);
  expect_pos(muzzle, 0, 30, 20, false);
  expect_pos(muzzle, 0, 30 * 0.081f, 20 * 0.081f, true);

  PositionEntity(tank, 10, 1.5f, -20);
  TurnEntity(tank, 0, 90, 0);  // now facing -x
  // Yaw 90 sends local +z to world −x, so the 1.62 z offset becomes −1.62 in x: x = 10 − 1.62, y =
  // 1.5 + 2.43, z = −20.
  expect_pos(muzzle, 10 - 20 * 0.081f, 1.5f + 30 * 0.081f, -20, true);

  // The tank moves 4 along its facing (−x) to x = 6; the child keeps the same offset from it.
  MoveEntity(tank, 0, 0, 4);  // four units forward, along -x
  expect_pos(muzzle, 6 - 20 * 0.081f, 1.5f + 30 * 0.081f, -20, true);

  TurnEntity(tank, 0, 90, 0);  // facing -z
  // At yaw 180 local +z points to world −z, so the offset now lowers z by 1.62 and x is back at 6.
  expect_pos(muzzle, 6, 1.5f + 30 * 0.081f, -20 - 20 * 0.081f, true);
  // EntityDistance is the world distance, hypot(2.43, 1.62), whatever the rotation.
  EXPECT_NEAR(EntityDistance(tank, muzzle), std::hypot(30 * 0.081f, 20 * 0.081f), 1e-4);
}

TEST_F(Scene, GlobalPositionAndRotationUnderRotatedParent) {
  Handle parent = CreatePivot();
  PositionEntity(parent, 5, 0, 0);
  RotateEntity(parent, 0, 90, 0);
  ScaleEntity(parent, 2, 2, 2);
  Handle child = CreatePivot(parent);
  // global true makes (1, 2, 3) a world point, which is converted into the parent's moved, turned,
  // doubled space.
  PositionEntity(child, 1, 2, 3, true);
  expect_pos(child, 1, 2, 3, true);
  RotateEntity(child, 0, 30, 0, true);
  EXPECT_NEAR(EntityYaw(child, true), 30, 1e-3);
  // Local yaw is world yaw minus the parent's: 30 − 90 = −60.
  EXPECT_NEAR(EntityYaw(child, false), -60, 1e-3);
  // Reparenting with global=true keeps the world place.
  EntityParent(child, 0);
  // Unparented, the local values are the world values the child had before.
  expect_pos(child, 1, 2, 3, false);
  EXPECT_NEAR(EntityYaw(child), 30, 1e-3);
  EXPECT_EQ(GetParent(child), 0);
}

TEST_F(Scene, TranslateIgnoresRotationAndParentingRefusesCycles) {
  Handle a = CreatePivot();
  // TranslateEntity moves along world axes, so this rotation must not affect the result.
  RotateEntity(a, 30, 90, 10);
  TranslateEntity(a, 1, 2, 3);
  expect_pos(a, 1, 2, 3, true);
  Handle b = CreatePivot(a);
  Handle c = CreatePivot(b);
  EntityParent(a, c);  // would make a its own ancestor: ignored
  EXPECT_EQ(GetParent(a), 0);
  // c lies under a but a is not under c, so this reparenting is allowed.
  EntityParent(c, a);
  EXPECT_EQ(GetParent(c), a);
  // Freeing a also frees b and c, which both descend from it.
  FreeEntity(a);
  EXPECT_FALSE(EntityExists(c));
  EXPECT_EQ(LiveEntityCount(), 0);
}

TEST_F(Scene, CameraAtPitch90LooksDownWithZUp) {
  Handle cam = CreateCamera();
  RotateEntity(cam, 90, 0, 0);
  const Mat4 m = scene::world_matrix(cam);
  // transform_dir ignores translation. At pitch 90, forward (+z) maps to world −y, up (+y) to +z,
  // and right stays +x.
  const Vec3 fwd = m.transform_dir({0, 0, 1}), up = m.transform_dir({0, 1, 0}), right = m.transform_dir({1, 0, 0});
  EXPECT_NEAR(fwd.y, -1, 1e-5);
  EXPECT_NEAR(up.z, 1, 1e-5);
  EXPECT_NEAR(right.x, 1, 1e-5);
}

TEST_F(Scene, HiddenParentHidesChildrenAndCopyIsShown) {
  Handle parent = CreatePivot();
  Handle child = CreatePivot(parent);
  HideEntity(parent);
  // EntityHidden reports hidden when an ancestor is hidden, not only for the entity's own flag.
  EXPECT_TRUE(EntityHidden(child));
  EXPECT_FALSE(scene::visible(child));
  // The copy starts shown even though its source is hidden.
  Handle copy = CopyEntity(parent);
  EXPECT_FALSE(EntityHidden(copy));
  ShowEntity(parent);
  EXPECT_FALSE(EntityHidden(child));
}

TEST_F(Scene, FreeEntityFreesChildrenAndHandlesAreNeverReused) {
  Handle parent = CreatePivot();
  Handle child = CreateCube(parent);
  Handle grandchild = CreatePivot(child);
  EXPECT_EQ(LiveEntityCount(), 3);
  FreeEntity(parent);
  EXPECT_EQ(LiveEntityCount(), 0);
  for (Handle h : {parent, child, grandchild}) EXPECT_FALSE(EntityExists(h));

  std::set<Handle> seen{parent, child, grandchild};
  // Each handle is freed before the next one is created, so a new handle each time proves freed
  // ones are not handed out again.
  for (int i = 0; i < 200; ++i) {
    Handle h = (i % 2) ? CreatePivot() : CreateCube();
    EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " handed out twice";
    FreeEntity(h);
  }
  // Stale handles are ignored.
  PositionEntity(parent, 1, 2, 3);
  TurnEntity(child, 0, 1, 0);
  FreeEntity(grandchild);
  EXPECT_EQ(EntityX(parent), 0);
  EXPECT_EQ(CountSurfaces(child), 0);
  EXPECT_EQ(LiveEntityCount(), 0);
}

TEST_F(Scene, CopyEntityKeepsStateSharesMeshAndIsIndependent) {
  Handle src = CreateCube();
  ScaleEntity(src, 2, 3, 4);
  RotateEntity(src, 0, 45, 0);
  EntityColor(src, 100, 150, 200);
  EntityAlpha(src, 0.5f);
  Handle pivot = CreatePivot(src);
  PositionEntity(pivot, 0, 1, 0);
  HideEntity(src);

  Handle copy = CopyEntity(src);
  ASSERT_NE(copy, 0);
  EXPECT_FALSE(EntityHidden(copy));
  EXPECT_FLOAT_EQ(EntityYaw(copy), 45);
  // The copied child keeps its offset in the copy's scaled space.
  int children = 0;
  scene::for_each_entity([&](Handle h) {
    if (GetParent(h) == copy) {
      ++children;
      // Local y = 1 in the copy's space, scaled by 3 on y, gives world y = 3; yaw leaves y alone.
      EXPECT_NEAR(EntityY(h, true), 3, 1e-5);
    }
  });
  EXPECT_EQ(children, 1);
  // Mesh data is shared: the geometry is the same object.
  EXPECT_EQ(scene::geometry_version(copy), scene::geometry_version(src));
  // Moving the copy leaves the source alone.
  MoveEntity(copy, 0, 0, 10);
  EXPECT_EQ(EntityX(src), 0);
  EXPECT_EQ(EntityZ(src), 0);
  // The shared cube geometry outlives the source: one surface of 24 vertices, 4 for each of 6
  // faces.
  FreeEntity(src);
  EXPECT_TRUE(EntityExists(copy));
  EXPECT_EQ(CountSurfaces(copy), 1);
  EXPECT_EQ(CountVertices(GetSurface(copy, 1)), 24);
}

TEST_F(Scene, CopyMeshIsDeepAndIndependent) {
  Handle a = CreateMesh();
  Handle s = CreateSurface(a);
  AddVertex(s, 0, 0, 0);
  AddVertex(s, 1, 0, 0);
  AddVertex(s, 0, 1, 0);
  // AddTriangle returns the new triangle's index, or −1 if any vertex index is out of range.
  EXPECT_EQ(AddTriangle(s, 0, 1, 2), 0);
  EXPECT_EQ(AddTriangle(s, 0, 1, 3), -1);  // no vertex 3
  Handle b = CopyMesh(a);
  Handle sb = GetSurface(b, 1);
  ASSERT_NE(sb, 0);
  EXPECT_NE(sb, s);
  VertexCoords(sb, 1, 5, 6, 7);
  EXPECT_FLOAT_EQ(VertexX(s, 1), 1);
  EXPECT_FLOAT_EQ(VertexX(sb, 1), 5);
  // Different versions show the copy has its own geometry, unlike CopyEntity.
  EXPECT_NE(scene::geometry_version(a), scene::geometry_version(b));
  // ScaleMesh changes the stored vertices of a only: x goes from 1 to 2 in s, and sb keeps 5.
  ScaleMesh(a, 2, 2, 2);
  EXPECT_FLOAT_EQ(VertexX(s, 1), 2);
  EXPECT_FLOAT_EQ(VertexX(sb, 1), 5);
  FreeEntity(a);
  // Once a is freed, s is a stale handle and counts no vertices.
  EXPECT_EQ(CountVertices(s), 0);  // the freed mesh's surface is gone
  EXPECT_EQ(CountVertices(sb), 3);
}

TEST_F(Scene, MeshTransformsAndVersions) {
  Handle m = CreateCube();
  const auto v0 = scene::geometry_version(m);
  RotateMesh(m, 0, 90, 0);
  PositionMesh(m, 10, 0, 0);
  EXPECT_GT(scene::geometry_version(m), v0);
  float lo = 1e9f, hi = -1e9f;
  int tris = 0;
  scene::for_each_triangle(m, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
    ++tris;
    for (const Vec3* p : {&a, &b, &c}) {
      lo = std::min(lo, p->x);
      hi = std::max(hi, p->x);
    }
  });
  EXPECT_EQ(tris, 12);
  // The cube's x extent is ±1; turning it 90 about y keeps that extent, and the shift of 10 gives
  // 9 to 11. 12 triangles are 6 faces × 2.
  EXPECT_NEAR(lo, 9, 1e-5);
  EXPECT_NEAR(hi, 11, 1e-5);
}

TEST_F(Scene, ClearWorldFreesEverything) {
  CreateCube();
  CreatePivot(CreateCamera());
  Handle t = CreateTexture(8, 8);
  EXPECT_EQ(LiveTextureCount(), 1);
  // The first flag frees entities and the second textures; here the texture survives with width 8,
  // and after the second call the freed handle reads width 0.
  ClearWorld(true, false);
  EXPECT_EQ(LiveEntityCount(), 0);
  EXPECT_EQ(TextureWidth(t), 8);
  ClearWorld(false, true);
  EXPECT_EQ(LiveTextureCount(), 0);
  EXPECT_EQ(TextureWidth(t), 0);
}

}  // namespace

// The written-out local matrix must be the full products bit for bit (traces
// and replays depend on it), signed zeros and odd scales included; input that
// is not finite keeps the products' NaN spreading.
TEST(LocalMatrix, WrittenOutMatchesTheFullProductsBitForBit) {
  // Signed zeros, tiny and huge magnitudes test that no term is dropped or reordered.
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -3.75f, 1e-30f, -1e-30f, 123456.7f, 1e30f};
  const float angles[] = {0.0f, -0.0f, 90.0f, -90.0f, 180.0f, 33.3f, -271.5f, 1e-6f};
  // Raw bits are compared so that −0 against +0 and NaN against NaN count as differences, as plain
  // float equality would not.
  auto bits = [](const eng::Mat4& m) {
    std::array<std::uint32_t, 16> b{};
    std::memcpy(b.data(), m.m, sizeof m.m);
    return b;
  };
  for (float a : angles)
    for (float v : values) {
      // Roll is a itself when a is zero, so −0.0f angles reach all three axes.
      const eng::Mat4 r = eng::mat_rotate(a, -a * 0.5f, a == 0.0f ? a : 7.0f - a);
      // x scale is 1 for either zero, since −0.0f == 0.0f; z scale is −v, so scales may be
      // negative.
      const eng::Vec3 t{v, -v, v * 0.25f}, s{v == 0.0f ? 1.0f : v, 2.0f, -v};
      const eng::Mat4 full = eng::mat_translate(t) * r * eng::mat_scale(s);
      ASSERT_EQ(bits(eng::compose_trs(t, r, s)), bits(full)) << "angle " << a << ", value " << v;
    }
  // The bad value goes into the translation, then, with the arguments swapped, into the scale, so
  // it passes through the rotation products too.
  for (float bad : {std::nanf(""), INFINITY}) {
    const eng::Vec3 t{bad, 0, 0}, s{1, 1, 1};
    const eng::Mat4 r = eng::mat_rotate(10, 20, 30);
    EXPECT_EQ(bits(eng::compose_trs(t, r, s)), bits(eng::mat_translate(t) * r * eng::mat_scale(s)));
    EXPECT_EQ(bits(eng::compose_trs(s, r, t)), bits(eng::mat_translate(s) * r * eng::mat_scale(t)));
  }
}
