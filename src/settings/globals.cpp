// The settings of the command line and the host test, and the version's parts.
#include <cstring>

#include "settings/settings.h"

// The build gives the revision and the feature release from the project's
// version (CMakeLists.txt).
#define KIV_REVISION_TEXT "$Revision: " KIV_REVISION " $"

char logfile[256] = "/tmp/kivlog";
int debug = 0;
std::FILE* dfp = nullptr;
int copyright_msg = 1;
int resetport = 0;
host::Uname os_info;
int ISSVR3 = 0;
const char* rev_info = KIV_REVISION_TEXT;
int FeatureRelease = KIV_FEATURE_RELEASE;
int feature_level = 0;
char VERSION[10];
const char* invoked_as = "kiv";

void settings_reset() {
    std::strcpy(logfile, "/tmp/kivlog");
    if (dfp) host::current().fclose(dfp);
    dfp = nullptr;
    debug = 0;
    copyright_msg = 1;
    resetport = 0;
    std::memset(&os_info, 0, sizeof os_info);
    ISSVR3 = 0;
    rev_info = KIV_REVISION_TEXT;
    FeatureRelease = KIV_FEATURE_RELEASE;
    feature_level = 0;
    std::memset(VERSION, 0, sizeof VERSION);
}
