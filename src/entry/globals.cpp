#include <cstring>

#include "entry/entry.h"

char logfile[256] = "/tmp/kivlog";
int debug = 0;
std::FILE* dfp = nullptr;
int copyright_msg = 1;
int resetport = 0;
host::Uname os_info;
int ISSVR3 = 0;
const char* rev_info = "$Revision: 1.1 $";
int FeatureRelease = 4;
int feature_level = 0;
char VERSION[10];

void entry_reset() {
    std::strcpy(logfile, "/tmp/kivlog");
    if (dfp) host::current().fclose(dfp);
    dfp = nullptr;
    debug = 0;
    copyright_msg = 1;
    resetport = 0;
    std::memset(&os_info, 0, sizeof os_info);
    ISSVR3 = 0;
    rev_info = "$Revision: 1.1 $";
    FeatureRelease = 4;
    feature_level = 0;
    std::memset(VERSION, 0, sizeof VERSION);
}
