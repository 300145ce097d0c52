/*
 * Builds a 64-bit digest of the play state by feeding values, in one fixed order, into an FNV-1a
 * accumulator. Game-wide numbers come first, then the level counters and the random generator's
 * state. After those come the tanks, shells, bonus models, bricks, concrete and wrecks, and last
 * the sizes of the effect lists. Any change to what is fed, or to its order, gives a different
 * digest for the same play, so digests recorded earlier stop matching.
 */
#include "app/state_hash.h"

#include <cstring>

#include "core/fnv1a.h"
#include "engine/engine.h"
#include "engine/system.h"

namespace ifold {

namespace {

// FNV-1a over the values in a fixed order; floats by their bits, so any
// difference at all shows.
class Digest : public Fnv1a {
 public:
  // The int is sign-extended to 64 bits first, so -1 feeds all ones and cannot collide with a
  // positive value.
  void i(int v) { u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
  void f(float v) {
    std::uint32_t bits = 0;
    // The float's bit pattern is fed, not its value, so 0.0 and -0.0 differ and a NaN feeds its
    // own bits.
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  // Where an entity stands and faces, and whether it is shown (0 when there
  // is none).
  void place(Handle e) {
    if (!e) {
      i(0);
      return;
    }
    // The flag is 1 when hidden and 2 when shown, never 0, so an absent entity stays distinct from
    // any present one. The position and yaw are global.
    i(eng::EntityHidden(e) ? 1 : 2);
    f(eng::EntityX(e, true));
    f(eng::EntityY(e, true));
    f(eng::EntityZ(e, true));
    f(eng::EntityYaw(e, true));
  }
};

void level_counters(Digest& d, const LevelState& l) {
  const int values[] = {
      l.over, l.play_done, l.end_counter, l.kills, l.p1_kills, l.p2_kills, l.bomb_kills,
      l.bomb_pending, l.p1_kills_t1, l.p1_kills_t2, l.p1_kills_t3, l.p1_kills_t4,
      l.p2_kills_t1, l.p2_kills_t2, l.p2_kills_t3, l.p2_kills_t4, l.p1_level_score,
      l.p2_level_score, l.enemies_spawned, l.enemies_on_field, l.next_enemy_type,
      l.enemy_spawn_timer, l.spawn_slot, l.spawn_x, l.p1_spawn_guard, l.p2_spawn_guard,
      l.p1_reload, l.p2_reload, l.p1_dying, l.p2_dying, l.p1_death_timer, l.p2_death_timer,
      l.p1_shield, l.p1_shield_timer, l.p2_shield, l.p2_shield_timer, l.freeze_timer,
      l.enemies_frozen, l.fortify_timer};
  // The array order is the digest order, so inserting a counter anywhere changes the digest.
  for (int v : values) d.i(v);
}

template <class T, class F>
void each(Digest& d, const RecordList<T>& list, F&& one) {
  // The count goes first, which makes the boundary between consecutive lists part of the digest.
  // The records follow in the list's own order.
  d.u64(list.size());
  for (const T* r : list.records()) one(*r);
}

}  // namespace

std::uint64_t game_state_hash(const Game& g) {
  Digest d;
  const int game_values[] = {g.level_set,   g.level_number, g.level_won,     g.player_count,
                             g.p1_lives,    g.p2_lives,     g.p1_score,      g.p2_score,
                             g.p1_star_level, g.p2_star_level};
  for (int v : game_values) d.i(v);
  d.f(g.p1_coast);
  d.f(g.p2_coast);
  level_counters(d, g.level);
  // Both generator words are hashed, so one extra or missing draw anywhere shows before any entity
  // has moved.
  const eng::RndState rnd = eng::GetRndState();
  d.u64(rnd.state);
  d.u64(rnd.inc);

  d.place(g.p1_tank);
  d.place(g.p2_tank);
  each(d, g.tank_list, [&](const TankT& t) {
    d.place(t.Entity);
    for (int v : {t.TypeOfTank, t.Life, t.AttackSpeed, t.bonustn, t.time_fire, t.terot, t.rot,
                  t.rotate_enemy})
      d.i(v);
    d.f(t.Speed);
    d.f(t.oldspeed);
  });
  // For each shell, its place and its del flag, joined by the comma operator.
  each(d, g.fire_list, [&](const Fire& s) { d.place(s.entity), d.i(s.del); });
  each(d, g.fire2_list, [&](const Fire2& s) { d.place(s.entity), d.i(s.del); });
  each(d, g.efire_list, [&](const EFire& s) { d.place(s.entity), d.i(s.del); });
  for (Handle b : {g.bonus_star_model, g.bonus_time_model, g.bonus_life_model,
                   g.bonus_bomb_model, g.bonus_stab_model, g.bonus_god_model})
    d.place(b);
  // Bricks and blocks never move: their strength and where they were put.
  each(d, g.brick_list, [&](const kirp_box& b) { d.i(b.hit), d.i(b.del), d.f(b.x), d.f(b.z); });
  each(d, g.concrete_list, [&](const bbox& b) { d.i(b.hit), d.i(b.del), d.f(b.x), d.f(b.z); });
  each(d, g.wreck_list, [&](const ostov& w) {
    d.i(w.hit), d.i(w.del), d.i(w.x), d.i(w.z), d.f(w.sc_move);
  });
  // The effects draw on the generator: their numbers show a divergence early.
  for (std::size_t n : {g.red_kirp_list.size(), g.babah_list.size(), g.spark_list.size(),
                        g.flame_list.size(), g.dym_list.size(), g.hell_fire_list.size()})
    d.u64(n);
  return d.value();
}

}  // namespace ifold
