// What the bot plans: the spots worth standing on, each with what it costs
// on top of the time to get there, and the quickest way to the cheapest.
// Spots lie in line with an enemy (shooting through bricks on the way), ahead
// of a crossing enemy, beside a bonus close by, or below the column where the
// next enemy arrives. Enemies that threaten the base weigh more; with two
// players, player 2 keeps closer to the base and leaves player 1's target alone.
#pragma once

#include <cstdint>

#include "core/game.h"
#include "route_search.h"
#include "sight.h"

namespace ifold::harness::bot {

// Who plans: a player, where its tank stands and faces, and what it was after.
struct PlanAsk {
  int player = 0;  // 0 or 1
  float x = 0, z = 0;
  int facing = -1;          // the direction it faces or is turning to
  Handle target = 0;        // the enemy its last plan was after
  Handle mate_target = 0;   // the enemy the other player is after (two players)
  int avoid_cell = -1;      // a cell kept out of the way, -1 none
};

struct Plan {
  Handle target = 0;  // the enemy it is after, 0 none
  int goal = -1;      // the cell of the spot (the start cell when none)
  int face = -1;      // where to face once there, -1 anywhere
  int dir = -1;       // the first move on the way, -1 none (there, or no spot)
};

class Planner {
 public:
  Plan plan(const Game& g, Sight& sight, const PlanAsk& ask);

 private:
  void set_costs(int step);

  RouteSearch search_;
  int costs_step_ = -1;  // the step the cost table was made for
};

}  // namespace ifold::harness::bot
