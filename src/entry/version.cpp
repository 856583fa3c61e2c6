// The version text: major from the revision text plus one, the feature
// release, then the minor revision less the feature level. The build makes
// VERSION (settings/version.h); the start says what it was made from.
#include "settings/version.h"

#include "entry/entry.h"

void release_number() {
    trace("Current Level = %d, Last feature =%d\n", number_after(rev_info, '.'), feature_level);
}
