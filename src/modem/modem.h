// Modem firmware loading: the embedded modems' ports, the catalogue of flash
// images, the flash-load sequence and the load report. It draws nothing: the
// screens that offer a load (src/flashview) show it through a FlashView.
#pragma once

#include <cstdio>

// Temporary device nodes, one per use: the flash load and the two lines of
// the modem loopback test.
constexpr char qm_flash_node[] = "/tmp/vexa_fltmp";
constexpr char qm_lb_node0[] = "/tmp/vexa_lbtmp0";
constexpr char qm_lb_node1[] = "/tmp/vexa_lbtmp1";

// Every answer is read into a buffer of this many characters and a NUL.
constexpr int QM_RESP_LEN = 128;

// Makes the node at path for port `port` of concentrator `cnc` (across both
// lines) of adapter g: the quib driver's major number, the minor number of
// the board and the board-wide port. 0, or -1.
int qm_get_device(int g, int cnc, int port, const char* path);

// How qm_open_port ended.
enum QmOpen { QM_OPENED = 0, QM_OPEN_FAILED = 1, QM_NOT_TTY = 2, QM_IOCTL_FAILED = 3 };
// Opens the node qm_get_device made at path and sets the line raw at 38400
// with a one-second read time-out; *fd gets the descriptor (-1 on failure,
// when nothing stays open).
int qm_open_port(const char* path, int* fd);
// Opens the node again as it is (no line settings), checked like
// qm_open_port; the descriptor or -1.
int qm_reopen_port(const char* path);

// Collects an answer into buf (len characters and a NUL): 0 pattern seen,
// 1 nothing came, 2 something else came, -1 read error or len not positive.
// The waits count empty one-second reads.
int get_qm_resp(int first_wait, int later_wait, int len, const char* pattern, char* buf, int fd);

// The catalogue of flash images in modem_dir.
constexpr int MAX_FLASHROMS = 8;
constexpr int FLR_NAME = 80;
// The modem firmware directory; file names are appended to it as they are.
constexpr char modem_dir[] = "/etc/vexa/qm_modem/";
constexpr char flashrom_loader[] = "flashrom.loader";

// The catalogue as get_flr_name read it: entries 0 to flashrom_c - 1 in the
// order the listing gave them, the slots beyond them empty.
struct FlashCatalogue {
    char flashrom_n[MAX_FLASHROMS][FLR_NAME] = {};  // the name as listed, cut to 79
    char flashrom_r[MAX_FLASHROMS][FLR_NAME] = {};  // its revision, "00.00" or "Invalid"
    char loader_n[MAX_FLASHROMS][FLR_NAME] = {};    // its loader: flashrom_loader
    int flashrom_c = 0;                             // 0 to MAX_FLASHROMS

    // Entry j can be chosen for a load: its revision could be read.
    bool usable(int j) const;
};

// The images of modem_dir, eight at most. No entry when the listing cannot
// be run or lists none (where an image was listed, valid or not, there is
// one).
FlashCatalogue get_flr_name();
// 1 the file's revision is newer than the modem's, 0 equal, -1 older.
int compare_revs(const char* modem_rev, const char* file_rev);

// A whole file in memory with every newline turned into a NUL (and one NUL
// after the last byte); *size gets the file's size. nullptr when the file
// cannot be read or is larger than QM_MAX_FILE. Freed with delete[].
constexpr long QM_MAX_FILE = 16L * 1024 * 1024;
char* copylist(const char* path, long* size);

// The load report, in help_dir.
constexpr char report_file[] = "qm_result";

// One flash load, from the choice of the image to the report: the title of
// its scope, the catalogue and the entry chosen from it, the loader and the
// image in memory (copylist's form), and the load report with the number of
// lines written to it. The one print_flashl makes is handed to every modem's
// load; the images go with it.
struct FlashLoad {
    char scrn2_msg[80] = "";
    FlashCatalogue catalogue;
    int flashrom_i = 0;
    char* qmm_loader = nullptr;
    long qmm_loadersz = 0;
    char* qmm_binary = nullptr;
    long qmm_binarysz = 0;
    std::FILE* qmm_rptfd = nullptr;  // closed by its owner
    int qmm_rptcnt = 0;

    FlashLoad() = default;
    FlashLoad(const FlashLoad&) = delete;
    FlashLoad& operator=(const FlashLoad&) = delete;
    ~FlashLoad() { release_images(); }
    void release_images();
    // One line of the report, counted whether or not there is a report.
    void report_line(const char* text);
};

// How one modem's load shows itself as it goes. The screen that asked for
// the load draws it; the sequence only says what happens, in the order it
// happens. Modems are named as the operator counts them, from 1.
class FlashView {
public:
    virtual ~FlashView() = default;
    // The countdown before the modem on port of concentrator cnc of adapter adpt is loaded:
    // true to load it, false when the operator cancelled.
    virtual bool ready(int adpt, int cnc, int port) = 0;
    // The load of that modem begins (after a countdown that said load).
    virtual void loading(int adpt, int cnc, int port) = 0;
    // A step's progress line, on the row after the last one.
    virtual void progress(const char* text) = 0;
    // The bytes of a transfer still to go, on the row under its step's line.
    virtual void remaining(long bytes) = 0;
    // The image is not newer than the modem's firmware (cmp as
    // compare_revs gave it, 0 or -1): true when the operator has it loaded
    // anyway.
    virtual bool load_anyway(int cmp) = 0;
    // The outcome, under the last line. name_format, when not null, is the
    // outcome with %s where name stands, for a row too narrow for the name.
    virtual void outcome(const char* text, const char* name_format, const char* name) = 0;
    // The operator is given ms milliseconds to read the view.
    virtual void pause(unsigned ms) = 0;
};

// The load of the modem on port of concentrator cnc (across both lines) of
// adapter g, shown on view: 1 when the operator cancelled at the countdown,
// 0 otherwise.
int load_modem_flash(FlashLoad& load, FlashView& view, int g, int cnc, int port);
// The line end a file's lines go out with: LF alone when its first line
// already ends in CR, else CR LF.
const char* flash_line_end(const char* data, long size);

// The ports of the modem groups of concentrator cnc of adapter g, in the
// order they are loaded; the number of ports (at most max).
int modem_ports(int g, int cnc, int* ports, int max);

void modem_reset();
