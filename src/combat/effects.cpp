/*
 * Runs the short-lived sprite effects, the burning wrecks and the concrete blocks each tick. Every
 * effect kind is a record list plus a constant EffectKind. create_effect copies a sprite at full
 * alpha. update_effects moves each record, counts its alpha down, sets alpha, visibility and scale
 * from the kind's table, and frees it once alpha falls below remove_below. Wrecks and destroyed
 * concrete feed new records into those lists, and wreck_enemy_tank turns an enemy into a wreck.
 * Draws from eng::Rnd and eng::Rand come in a fixed order, which the generator words in the state
 * digest depend on.
 */
#include "combat/effects.h"

#include "world/creators.h"

namespace ifold {

namespace {

enum class Draw { fixed, real, integer };

// A kind lists its steps with falling below values, and the last step whose threshold is above
// alpha wins.
struct ScaleStep {
  float below;  // applies while alpha is below this
  float a, b;   // fixed: sx, sy; real: [a, b); integer: [a, b]
  Draw draw;
};

struct EffectKind {
  // rise and drift are the y and z moves of each update, and step is taken off alpha on each
  // update.
  float rise, drift, step;
  float drawn_alpha;    // < 0: the countdown itself
  float visible_above;  // < 0: no visibility test
  ScaleStep steps[5];
  int step_count;
  float remove_below;
};

constexpr EffectKind kRedKirp{0.06f, 0, 0.023f, 0.85f, 0.1f,
                              {{0.9f, 2, 2, Draw::fixed}, {0.75f, 3, 3, Draw::fixed},
                               {0.63f, 4, 4, Draw::fixed}, {0.33f, 5, 5, Draw::fixed}},
                              4, 0.13f};
constexpr EffectKind kBabah{0, 0, 0.023f, 0.85f, 0.1f,
                            {{0.9f, 3, 3, Draw::fixed}, {0.75f, 6, 6, Draw::fixed},
                             {0.63f, 8, 8, Draw::fixed}, {0.33f, 11, 11, Draw::fixed}},
                            4, 0.03f};
// Sparks set their alpha to the countdown on every update and never toggle visibility, so they are
// shown when created.
constexpr EffectKind kSpark{0.03f, 0, 0.02f, -1, -1,
                            {{0.9f, 1.1f, 1.1f, Draw::fixed}, {0.8f, 1.3f, 1.3f, Draw::fixed},
                             {0.7f, 1.5f, 1.5f, Draw::fixed}},
                            3, 0.1f};
constexpr EffectKind kFlame{0.04f, 0, 0.06f, 0.99f, 0.4f,
                            {{0.95f, 1, 2, Draw::fixed}, {0.9f, 2, 3, Draw::fixed},
                             {0.85f, 3, 3, Draw::fixed}, {0.8f, 3, 4, Draw::fixed},
                             {0.63f, 4, 4, Draw::fixed}},
                            5, 0.43f};
// Both smoke steps draw random scales. Once alpha is below 0.7, each update draws four numbers,
// two per step, and only the last pair is used.
constexpr EffectKind kDym{0.11f, 0.15f, 0.015f, 0.75f, 0.5f,
                          {{0.8f, 1.5f, 1.9f, Draw::real}, {0.7f, 3, 3.6f, Draw::real}},
                          2, 0.5f};
constexpr EffectKind kHellFire{0, 0.1f, 0.07f, 0.95f, 0.14f,
                               {{0.9f, 1.5f, 1.5f, Draw::fixed}, {0.5f, 2, 3, Draw::integer}},
                               2, 0.14f};

template <class T>
void create_effect(RecordList<T>& list, float x, float y, float z, Handle sprite, bool show) {
  T& r = list.add();
  r.entity = eng::CopyEntity(sprite);
  if (show) eng::ShowEntity(r.entity);
  eng::PositionEntity(r.entity, x, y, z);
  r.alpha = 1.0f;
}

// Which of the scale steps applies last at this alpha (-1: none).
int last_step(const EffectKind& k, float alpha) {
  int last = -1;
  for (int i = 0; i < k.step_count; ++i)
    if (alpha < k.steps[i].below) last = i;
  return last;
}

// Nothing but this update touches an effect's entity after it is made, so a
// request that would set what the entity already holds is left out: the
// fixed alpha is set on the first update (a record starts at alpha 1 and only
// goes down), visibility when it flips, and a fixed scale when another step
// takes over. Random scales still draw their numbers in the same order.
template <class T>
void update_effects(RecordList<T>& list, const EffectKind& k) {
  list.walk([&k](T& r) {
    eng::MoveEntity(r.entity, 0, k.rise, k.drift);
    const float before = r.alpha;
    // A record starts at exactly 1 and each update lowers it, so only the first update sees 1.
    const bool first = before == 1.0f;
    r.alpha -= k.step;
    if (k.drawn_alpha < 0)
      eng::EntityAlpha(r.entity, r.alpha);
    else if (first)
      eng::EntityAlpha(r.entity, k.drawn_alpha);
    if (k.visible_above >= 0) {
      const bool shown = r.alpha > k.visible_above;
      // Visibility is set on the first update and again whenever alpha crosses visible_above.
      if (first || shown != (before > k.visible_above)) {
        if (shown)
          eng::ShowEntity(r.entity);
        else
          eng::HideEntity(r.entity);
      }
    }
    int applied = -1;
    float sx = 0, sy = 0;
    // Every step that applies draws its numbers, even when a later step overrides it, so the
    // generator advances the same whichever step wins.
    for (int i = 0; i < k.step_count; ++i) {
      const ScaleStep& s = k.steps[i];
      if (!(r.alpha < s.below)) continue;
      applied = i;
      sx = s.a;
      sy = s.b;
      if (s.draw == Draw::real) {
        sx = eng::Rnd(s.a, s.b);  // x first, then y
        sy = eng::Rnd(s.a, s.b);
      } else if (s.draw == Draw::integer) {
        sx = float(eng::Rand(int(s.a), int(s.b)));
        sy = float(eng::Rand(int(s.a), int(s.b)));
      }
    }
    // A fixed scale is resent only on the first update or when another step takes over, while
    // drawn scales are sent on every update. Until alpha drops under the first threshold no scale
    // is set: kRedKirp gets none on its first update (0.977 is not below 0.9).
    if (applied >= 0 &&
        (first || k.steps[applied].draw != Draw::fixed || last_step(k, before) != applied))
      eng::ScaleSprite(r.entity, sx, sy);
    // A record is kept while alpha is at least remove_below; its entity is freed before the record
    // goes.
    if (!(r.alpha < k.remove_below)) return Walk::keep;
    free_handle(r.entity);
    return Walk::remove;
  });
}

}  // namespace

void create_red_kirp(Game& g, float x, float y, float z, Handle sprite) {
  create_effect(g.red_kirp_list, x, y, z, sprite, false);
}
void create_babah(Game& g, float x, float y, float z, Handle sprite) {
  create_effect(g.babah_list, x, y, z, sprite, false);
}
void create_spark(Game& g, float x, float y, float z, Handle sprite) {
  create_effect(g.spark_list, x, y, z, sprite, true);
}
void create_flame(Game& g, float x, float y, float z, Handle sprite) {
  create_effect(g.flame_list, x, y, z, sprite, false);
}
void create_dym(Game& g, float x, float y, float z, Handle sprite) {
  create_effect(g.dym_list, x, y, z, sprite, false);
}
void create_hell_fire(Game& g, float x, float y, float z, Handle sprite) {
  create_effect(g.hell_fire_list, x, y, z, sprite, false);
}

void flash_at(Game& g, Handle entity) {
  create_flame(g, eng::EntityX(entity, true), 5, eng::EntityZ(entity, true), g.flash_sprite);
}

void update_red_kirp(Game& g) { update_effects(g.red_kirp_list, kRedKirp); }
void update_babah(Game& g) { update_effects(g.babah_list, kBabah); }
void update_spark(Game& g) { update_effects(g.spark_list, kSpark); }
void update_flame(Game& g) { update_effects(g.flame_list, kFlame); }
void update_dym(Game& g) { update_effects(g.dym_list, kDym); }
void update_hell_fire(Game& g) { update_effects(g.hell_fire_list, kHellFire); }

void update_wrecks(Game& g) {
  g.wreck_list.walk([&g](ostov& w) {
    // Pinned: pushing tanks never move it, and no contact lingers.
    eng::HideEntity(w.entity);
    eng::PositionEntity(w.entity, float(w.x), 1.5f, float(w.z));
    eng::ResetEntity(w.entity);
    eng::ShowEntity(w.entity);

    // The points model climbs 0.04 per update, starting 5 above the wreck.
    w.sc_move += 0.04f;
    if (w.fly_score)
      eng::PositionEntity(w.fly_score, eng::EntityX(w.entity), eng::EntityY(w.entity) + 5 + w.sc_move,
                          eng::EntityZ(w.entity));

    create_dym(g, float(w.x), 3, float(w.z), g.smoke_sprite);
    // The offsets are drawn in the order a, b, c, once per wreck on each update, after the smoke
    // is made.
    const int a = eng::Rand(-2, 2);
    const int b = eng::Rand(0, 1);
    const int c = eng::Rand(-2, 2);
    create_hell_fire(g, float(w.x + a), float(4 + b), float(w.z + c), g.fire_sprite);

    // The points model shows while hit is under 90, and the wreck goes only when hit reaches
    // exactly 750.
    w.hit += 1;
    if (w.fly_score) {
      if (w.hit < 90)
        eng::ShowEntity(w.fly_score);
      else
        eng::HideEntity(w.fly_score);
    }
    if (w.hit != 750) return Walk::keep;
    // The expired wreck's points model goes at once rather than lingering hidden
    // until the level ends.
    free_handle(w.fly_score);
    free_handle(w.entity);
    return Walk::remove;
  });
}

void update_concrete(Game& g) {
  g.concrete_list.walk([&g](bbox& b) {
    // Color and textures are set on every update, chosen by hit: below 100 the worn pair,
    // otherwise the whole pair. The bump goes to index 0 and the color texture to index 1.
    eng::EntityColor(b.entity, 200, 200, 200);
    if (b.hit < 100) {
      eng::EntityTexture(b.entity, g.concrete_worn_texture, 0, 1);
      eng::EntityTexture(b.entity, g.concrete_worn_bump, 0, 0);
    } else {
      eng::EntityTexture(b.entity, g.concrete_texture, 0, 1);
      eng::EntityTexture(b.entity, g.concrete_bump, 0, 0);
    }
    if (b.del != 1) return Walk::keep;
    // The position is read before the entity is freed. Four debris sprites go 2 off on both axes
    // at height 5, then one explosion at height 2.
    const float x = eng::EntityX(b.entity), z = eng::EntityZ(b.entity);
    create_red_kirp(g, x - 2, 5, z - 2, g.concrete_debris_sprite);
    create_red_kirp(g, x + 2, 5, z + 2, g.concrete_debris_sprite);
    create_red_kirp(g, x - 2, 5, z + 2, g.concrete_debris_sprite);
    create_red_kirp(g, x + 2, 5, z - 2, g.concrete_debris_sprite);
    create_babah(g, x, 2, z, g.explosion_sprite);
    free_handle(b.entity);
    return Walk::remove;
  });
}

void wreck_enemy_tank(Game& g, TankT& tank) {
  create_babah(g, eng::EntityX(tank.Entity), 2, eng::EntityZ(tank.Entity), g.explosion_sprite);
  // Create_ostov gets the tank while its entity still exists, and the entity is freed only
  // afterwards. The pivot is zeroed without a free of its own.
  g.wreck_list.add(Create_ostov(g, tank));
  free_handle(tank.Entity);
  tank.pivot = 0;
}

}  // namespace ifold
