/*
 * Registers the battlefield's collision rules and creates the play light and the play camera.
 * setup_collisions first creates the light, then passes each row of kCollisionPairs to the engine
 * in table order with method 2, then creates the camera, and keeps both handles in the game
 * record.
 */
#include "world/collisions.h"

namespace ifold {

// Each row is mover, target and response. Tanks stop on other tanks and on the base, and slide
// along walls and blocks. Shells are registered only against the fence.
const CollisionPair kCollisionPairs[23] = {
    {kTypePlayer1, kTypeFence, kSlide},    {kTypePlayer2, kTypeFence, kSlide},
    {kTypePlayer1, kTypePlayer2, kSlide},  {kTypePlayer2, kTypePlayer1, kSlide},
    {kTypePlayer1, kTypeBrick, kSlide},    {kTypePlayer2, kTypeBrick, kSlide},
    {kTypePlayer1, kTypeEnemy, kStop},     {kTypePlayer2, kTypeEnemy, kStop},
    {kTypePlayer1, kTypeConcrete, kSlide}, {kTypePlayer2, kTypeConcrete, kSlide},
    {kTypePlayer1, kTypeBlock, kSlide},    {kTypePlayer2, kTypeBlock, kSlide},
    {kTypeEnemy, kTypeBlock, kSlide},      {kTypeEnemy, kTypeConcrete, kSlide},
    {kTypeEnemy, kTypePlayer1, kStop},     {kTypeEnemy, kTypePlayer2, kStop},
    {kTypeEnemy, kTypeFence, kSlide},      {kTypeEnemy, kTypeBrick, kSlide},
    {kTypeEnemy, kTypeEnemy, kStop},       {kTypeShell, kTypeFence, kSlide},
    {kTypePlayer1, kTypeBase, kStop},      {kTypePlayer2, kTypeBase, kStop},
    {kTypeEnemy, kTypeBase, kStop},
};

void setup_collisions(Game& g) {
  g.sun_light = eng::CreateLight(1);
  eng::PositionEntity(g.sun_light, 0, 30, -3);
  eng::RotateEntity(g.sun_light, 45, 5, 0);
  for (const CollisionPair& p : kCollisionPairs) eng::Collisions(p.mover, p.target, 2, p.response);
  g.game_camera = eng::CreateCamera();
  eng::PositionEntity(g.game_camera, 0, 100, 0);
  // Pitched 90 degrees from 100 units up, the camera looks straight down on the field.
  eng::RotateEntity(g.game_camera, 90, 0, 0);
  eng::ShowEntity(g.game_camera);
}

}  // namespace ifold
