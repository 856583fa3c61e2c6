// The version text: major from the revision text plus one, the feature
// release, then the minor revision less the feature level.
#include <cstdlib>
#include <cstring>

#include "entry/entry.h"

void release_number() {
    const char* blank = std::strchr(rev_info, ' ');
    const char* point = std::strchr(rev_info, '.');
    // The revision text is the build's own (KIV_REVISION): small numbers.
    // NOLINTBEGIN(cert-err34-c)
    int major = blank ? std::atoi(blank + 1) : 0;
    int minor = point ? std::atoi(point + 1) : 0;
    // NOLINTEND(cert-err34-c)
    trace("Current Level = %d, Last feature =%d\n", minor, feature_level);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%d.%d", major + 1, FeatureRelease, minor - feature_level);
    std::strncpy(VERSION, buf, sizeof VERSION - 1);
    VERSION[sizeof VERSION - 1] = '\0';
}
