#include "combat/bonuses.h"

namespace ifold {

void update_bonuses(Game& g) { (void)g; }

}  // namespace ifold
