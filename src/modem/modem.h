// Modem firmware loading: the embedded modems' ports, the catalogue of flash
// images, the flash-load sequence, the selection screen and the load report.
#pragma once

#include <cstdio>

// Temporary device nodes, one per use: the flash load and the two lines of
// the modem loopback test.
extern const char* const qm_flash_node;  // "/tmp/vexa_fltmp"
extern const char* const qm_lb_node0;    // "/tmp/vexa_lbtmp0"
extern const char* const qm_lb_node1;    // "/tmp/vexa_lbtmp1"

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
extern const char* const modem_dir;        // "/etc/vexa/qm_modem/"
extern const char* const flashrom_loader;  // "flashrom.loader"
extern char flashrom_n[MAX_FLASHROMS][FLR_NAME];
extern char flashrom_r[MAX_FLASHROMS][FLR_NAME];
extern char loader_n[MAX_FLASHROMS][FLR_NAME];
extern int flashrom_c;
extern int flashrom_i;

// 0 when at least one image was listed, -1 when none (or no listing).
int get_flr_name();
// 1 the file's revision is newer than the modem's, 0 equal, -1 older.
int compare_revs(const char* modem_rev, const char* file_rev);

// A whole file in memory with every newline turned into a NUL (and one NUL
// after the last byte); *size gets the file's size. nullptr when the file
// cannot be read or is larger than QM_MAX_FILE. Freed with delete[].
constexpr long QM_MAX_FILE = 16L * 1024 * 1024;
char* copylist(const char* path, long* size);

// The load of one modem and the screens around it.
extern char scrn2_msg[80];
extern char* qmm_loader;
extern long qmm_loadersz;
extern char* qmm_binary;
extern long qmm_binarysz;
extern std::FILE* qmm_rptfd;
extern int qmm_rptcnt;
extern const char* const report_file;  // "qm_result", in help_dir

// 1 when the operator cancelled at the countdown, 0 otherwise.
int load_modem_flash(int g, int cnc, int port);
// The line end a file's lines go out with: LF alone when its first line
// already ends in CR, else CR LF.
const char* flash_line_end(const char* data, long size);

void print_flashl(int type, int a);
void do_flashl_adpts(int first, int last);
// The ports of the modem groups of concentrator cnc of adapter g, in the
// order they are loaded; the number of ports (at most max).
int modem_ports(int g, int cnc, int* ports, int max);

void modem_reset();
