// Collision pairs, the play camera and the play light.
#pragma once

#include "core/game.h"

namespace ifold {

// Collision types of the battlefield.
enum CollisionType : int {
  kTypePlayer1 = 1,
  kTypePlayer2 = 2,
  kTypeFence = 3,
  kTypeEnemy = 4,
  kTypeBrick = 5,
  kTypeShell = 6,
  kTypeConcrete = 7,
  kTypeBlock = 8,
  kTypeBase = 9,
};

// Collision responses.
enum CollisionResponse : int { kStop = 1, kSlide = 2 };

struct CollisionPair {
  int mover;
  int target;
  int response;
};
// The 23 pairs in registration order (method 2 for all).
extern const CollisionPair kCollisionPairs[23];

void setup_collisions(Game& g);

}  // namespace ifold
