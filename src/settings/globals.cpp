// The settings of the command line and the host test, and the version's parts.
#include <cstring>

#include "settings/settings.h"
#include "settings/version.h"

// The build gives the revision and the feature release from the project's
// version (CMakeLists.txt).
#define KIV_REVISION_TEXT "$Revision: " KIV_REVISION " $"

char logfile[256] = "/tmp/kivlog";
int debug = 0;
std::FILE* dfp = nullptr;
int copyright_msg = 1;
int resetport = 0;
int ISSVR3 = 0;
constexpr char rev_info[] = KIV_REVISION_TEXT;
constexpr int FeatureRelease = KIV_FEATURE_RELEASE;
constexpr int feature_level = 0;
const char* invoked_as = "kiv";

namespace {

constexpr VersionText kVersion = make_version(rev_info, FeatureRelease, feature_level);

}  // namespace

const char VERSION[10] = {kVersion.text[0], kVersion.text[1], kVersion.text[2], kVersion.text[3],
                          kVersion.text[4], kVersion.text[5], kVersion.text[6], kVersion.text[7],
                          kVersion.text[8], kVersion.text[9]};

void settings_reset() {
    std::strcpy(logfile, "/tmp/kivlog");
    if (dfp) host::current().fclose(dfp);
    dfp = nullptr;
    debug = 0;
    copyright_msg = 1;
    resetport = 0;
    ISSVR3 = 0;
}
