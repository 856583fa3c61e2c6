// The one door to the operating system.
//
// Every call the program makes into the system goes through the Host in use:
// the real host (posix_host.cpp) calls POSIX, the simulated lab answers from
// its model. Nothing else under src/ includes a system header for these calls;
// curses talks to the terminal on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace host {

// Open flags, the host's own so that callers need no system header.
enum OpenFlags : unsigned {
    kReadOnly = 0x000,
    kWriteOnly = 0x001,
    kReadWrite = 0x002,
    kAccessMask = 0x003,
    kNonBlock = 0x010,
    kCreate = 0x020,
    kTruncate = 0x040,
    kAppend = 0x080,
    kNoFollow = 0x100,  // refuse to open through a symbolic link at the name
    kNoCtty = 0x200,
    kExclusive = 0x400,  // O_EXCL: on a terminal node, no other open while it is held
};

// mknod's file type of a character device node.
constexpr unsigned kCharSpecial = 0020000;

// What fstat tells of an open descriptor: a character device and its number.
struct FileStat {
    bool is_char = false;
    unsigned long rdev = 0;
};

// access() modes
enum AccessMode : int { kExists = 0, kExecutable = 1, kWritable = 2, kReadable = 4 };

// uname record; the fields are as long as the longest any host gives.
struct Uname {
    char sysname[257];
    char nodename[257];
    char release[257];
    char version[257];
    char machine[257];
};

// The System V terminal record (termio): four mode words, the line
// discipline and eight control characters.
constexpr int kNcc = 8;
struct Termio {
    unsigned short c_iflag;
    unsigned short c_oflag;
    unsigned short c_cflag;
    unsigned short c_lflag;
    unsigned char c_line;
    unsigned char c_cc[kNcc];
};

// Local-mode bits and control-character slots of the termio record.
constexpr unsigned short kISIG = 0000001;
constexpr unsigned short kICANON = 0000002;
constexpr unsigned short kECHO = 0000010;
constexpr unsigned short kECHOE = 0000020;
constexpr unsigned short kECHOK = 0000040;
constexpr unsigned short kECHONL = 0000100;
constexpr int kVTIME = 5;
constexpr int kVMIN = 6;

// Terminal requests on a terminal descriptor.
constexpr unsigned long kTCGETA = 0x5405;
constexpr unsigned long kTCSETA = 0x5406;
constexpr unsigned long kTCSETAW = 0x5407;

// The POSIX terminal record (termios) of the direct-port terminal devices:
// four mode words and the control characters, in the System V slot order.
constexpr int kNccs = 19;
struct Termios {
    unsigned c_iflag;
    unsigned c_oflag;
    unsigned c_cflag;
    unsigned c_lflag;
    unsigned char c_cc[kNccs];
};

// Mode bits of the termios record that the direct-port test changes.
constexpr unsigned kINLCR = 0000100;
constexpr unsigned kICRNL = 0000400;
constexpr unsigned kIXON = 0002000;
constexpr unsigned kIXOFF = 0010000;
constexpr unsigned kOPOST = 0000001;
constexpr unsigned kONLCR = 0000004;
constexpr unsigned kOCRNL = 0000010;
constexpr unsigned kONLRET = 0000040;
constexpr unsigned kCBAUD = 0010017;  // the baud field, its extension bit included
constexpr unsigned kB9600 = 0000015;
constexpr unsigned kCSIZE = 0000060;
constexpr unsigned kCS8 = 0000060;
constexpr unsigned kCSTOPB = 0000100;
constexpr unsigned kCREAD = 0000200;
constexpr unsigned kPARENB = 0000400;
constexpr unsigned kCLOCAL = 0004000;
constexpr unsigned kECHOCTL = 0001000;
constexpr unsigned kECHOKE = 0004000;
constexpr unsigned kIEXTEN = 0100000;
// ISIG, ICANON, ECHO, ECHOE, ECHOK, ECHONL and the VMIN and VTIME slots are
// those of the termio record.

// Terminal requests with a termios record.
constexpr unsigned long kTCGETS = 0x5401;
constexpr unsigned long kTCSETS = 0x5402;  // at once, without waiting for output

struct IoVec {
    const void* base;
    std::size_t len;
};

// Descriptors of the standard streams.
constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kStderr = 2;

class Host {
public:
    virtual ~Host() = default;

    virtual int getuid() = 0;
    virtual int uname(Uname* out) = 0;

    virtual int open(const char* path, unsigned flags, unsigned mode = 0644) = 0;
    virtual int close(int fd) = 0;
    virtual long read(int fd, void* buf, std::size_t len) = 0;
    virtual long write(int fd, const void* buf, std::size_t len) = 0;
    virtual long writev(int fd, const IoVec* iov, int count) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int access(const char* path, int mode) = 0;
    virtual int remove(const char* path) = 0;
    virtual int mknod(const char* path, unsigned mode, unsigned long dev) = 0;
    virtual unsigned long makedev(unsigned major, unsigned minor) = 0;

    // File streams: log, trace, help files, report, images. A stream opened
    // for writing never follows a symbolic link planted at its name, and is
    // refused when what it opened could have been planted there by another
    // user (see posix_fopen).
    virtual std::FILE* fopen(const char* path, const char* mode) = 0;
    virtual int fclose(std::FILE* f) = 0;
    // Why the latest fopen refused the file it found, or null when it did not.
    virtual const char* refusal() const { return nullptr; }

    // The two shell commands read through a pipe.
    virtual std::FILE* popen(const char* command, const char* mode) = 0;
    virtual int pclose(std::FILE* f) = 0;

    // The descriptor is a terminal (1) or not (0).
    virtual int isatty(int fd) { return 0; }
    // 0 and the descriptor's file kind and device number, or -1.
    virtual int fstat(int fd, FileStat* out) { return -1; }

    virtual unsigned sleep(unsigned seconds) = 0;
    // Sleeps ms milliseconds, or less when a signal cuts the sleep short:
    // the milliseconds it did not sleep (0: the whole time). A host that
    // keeps only seconds sleeps whole seconds, rounded up.
    virtual unsigned sleep_ms(unsigned ms) {
        unsigned left = sleep((ms + 999) / 1000) * 1000;
        return left < ms ? left : ms;
    }
    virtual std::time_t time() = 0;

    // The calls made from benign_begin to its benign_end may each fail
    // without changing the outcome the program reports: a read the receive
    // loop makes again, the remove of a node that may not be there, a slice
    // of a wait that is slept again, counters shown as failed beside what
    // was read, a report shown after the outcomes. The real host has
    // nothing to do; a simulated host that fails such a call says why it was
    // benign. The marks nest, the innermost naming the calls. Use the scope
    // below.
    virtual void benign_begin(const char* why) { (void)why; }
    virtual void benign_end() {}

    // A timed read of the terminal gave up after ms milliseconds without a
    // key. The real host has nothing to do; a simulated one may count the
    // wait on its own clock.
    virtual void terminal_timeout(unsigned ms) { (void)ms; }

    // The terminal's window size. From watch_window_size on, a change of it
    // (the window-change signal) is noted and interrupts a read of the
    // terminal; window_size_changed tells once about the changes since it was
    // last asked. window_size gives the rows and columns now: 0, or -1 when
    // standard input has no size.
    virtual void watch_window_size() = 0;
    // While held, a change of the window size is still noted but cuts no
    // read short: many changes in a row come as one, once the hold ends.
    virtual void hold_window_changes(bool on) { (void)on; }
    virtual bool window_size_changed() = 0;
    virtual int window_size(int* rows, int* cols) = 0;

    // The signals that end the program: every signal whose default action
    // ends a process, the interrupt signal aside (a signal ignored or handled
    // when the program started stays as it was). From watch_endings on, such
    // a signal is noted and interrupts a read of the terminal; ending_signal
    // tells which one came (0: none), and the program ends in its main flow.
    // If the main flow has not taken the ending up (ending_taken) within a few
    // seconds, or a second signal comes, the host ends the program at once:
    // the terminal's settings as watch_endings found them, the terminal text
    // given to leave_text, the nodes named to remove_at_ending removed, and
    // the exit status 128 + the signal. Once taken, the main flow has a while
    // longer for its own steps.
    virtual void watch_endings() {}
    // From here on the interrupt signal ends the program too, as the others
    // do: for a run without a screen, which ^C ends from a shell.
    virtual void watch_interrupt() {}
    virtual void remove_at_ending(const char* path) { (void)path; }
    virtual void leave_text(const char* text) { (void)text; }
    virtual int ending_signal() { return 0; }
    virtual void ending_taken() {}
    // The program has begun to end, whatever the way: from here on no stop
    // signal is taken.
    virtual void ending_begins() {}
    // From here on a stop signal (^Z from the shell's side, a stop sent from
    // outside) stops the program with leave run first and back run once it
    // continues; the keys typed before the stop stay for the next read.
    virtual void watch_stops(void (*on_leave)(), void (*on_back)()) {
        (void)on_leave;
        (void)on_back;
    }
    // Puts back the settings of standard input that watch_endings found,
    // once pending output has drained: the request's result, or 0 when
    // there are none to put back.
    virtual int restore_terminal() { return 0; }

    // One record in the system log (ident "kiv", facility user) of an action
    // that changed hardware: a port reset, a loopback test, a firmware load.
    // failed marks the record of an action that failed (a warning, else a
    // notice). A host without a log keeps none.
    virtual void record_action(bool failed, const char* text) {
        (void)failed;
        (void)text;
    }
    // Whether descriptor 1 is open. When it is not, the next device the
    // program opens takes its number, and what it prints would go there.
    virtual bool standard_output_open() { return true; }
    // The user id of the login the program runs in, whatever su or sudo made
    // of the real user id; -1 when the host does not know it.
    virtual int login_uid() { return -1; }
    // data as the whole new content of the file at path: a new file of the
    // given mode beside it in the same directory, written, flushed to the
    // disk and renamed over path, so that a reader finds the old file or the
    // new one whole, never a part. What lies at path (a link, another user's
    // file) is replaced, never written through. 0, or -1 with errno set.
    virtual int replace_file(const char* path, const void* data, std::size_t len, unsigned mode) {
        (void)path;
        (void)data;
        (void)len;
        (void)mode;
        return -1;
    }
    // The same new file, but it takes the name only while nothing is at
    // path: -1 with errno EEXIST when something is, however late it came.
    virtual int create_file(const char* path, const void* data, std::size_t len, unsigned mode) {
        (void)path;
        (void)data;
        (void)len;
        (void)mode;
        return -1;
    }
    // The host's clock in milliseconds since the epoch, and a clock of
    // milliseconds that only goes forward, for the spacing of passes. A host
    // that keeps only seconds gives those.
    virtual std::int64_t clock_ms() { return static_cast<std::int64_t>(time()) * 1000; }
    virtual std::int64_t monotonic_ms() { return clock_ms(); }

    // One record in the system log (ident "kiv", facility daemon) of a change
    // the watch saw: a notice, or a warning when warning is set (a hook that
    // failed). A host without a log keeps none.
    virtual void record_event(bool warning, const char* text) {
        (void)warning;
        (void)text;
    }

    // A program started without a shell: argv[0] is its path or a name
    // looked for on PATH, argv ends with a null; env, "NAME=value" texts
    // ending with a null, are set in its environment over the program's own.
    // Its standard input is /dev/null, its standard output and errors are
    // this program's standard errors, and it inherits no other descriptor.
    // Its process id, or -1 with errno set.
    virtual long spawn(const char* const* argv, const char* const* env) {
        (void)argv;
        (void)env;
        return -1;
    }
    // Whether a program spawn started has ended, without waiting: 1 with
    // *status its exit status (128 + the signal that ended it), 0 while it
    // runs, -1 when it is not a program of this one.
    virtual int reap(long pid, int* status) {
        (void)pid;
        (void)status;
        return -1;
    }
    // Ends a program spawn started, at once (it is reaped as any other).
    virtual int end_program(long pid) {
        (void)pid;
        return -1;
    }

    // The interrupt signal ignored from now on: ^C reaches the screens as a
    // key. A host with no signals of its own leaves it to the real one.
    virtual void ignore_interrupt();

    // The environment: a variable's value, or null when it is not set; and
    // a variable set for the rest of the run (0, or -1). A host with no
    // environment of its own hands on the process's.
    virtual const char* getenv(const char* name);
    virtual int setenv(const char* name, const char* value);
    // The character set of the locale in force ("UTF-8", "ANSI_X3.4-1968"),
    // as the real host's C library names it.
    virtual const char* codeset();
};

// The exit status of a program ended by a signal, as a shell reports it.
constexpr int kSignalStatusBase = 128;

// One record of an action that changed hardware, to the host in use:
// "<what> uid=U [login_uid=L] outcome=<outcome> [message="<message>"]", where
// what names the action and what it acted on ("action=port-reset
// port=2:1:1:4"), U and L are the real and the login user ids, and message
// (when not null) is the text the operator was shown, its quotes, backslashes
// and control characters escaped.
void record(bool failed, const char* what, const char* outcome, const char* message = nullptr);

// At the start of a program, before it opens anything: a closed standard
// descriptor (0, 1 or 2) is opened on /dev/null, so that no device or file
// the program opens takes its number and gets what was meant for it; the
// host's standard_output_open() then says that descriptor 1 was closed.
void hold_standard_descriptors();

// The host in use: the real one unless a program installed another.
Host& current();
void install(Host* h);

// The real host on POSIX.
Host& posix();

// A moment of the host's clock as "YYYY-MM-DD HH:MM:SS UTC" in buf (at
// least 24 bytes); "" when the moment has no such text.
void utc_text(std::time_t when, char* buf, std::size_t size);

// The host's calls within this scope are benign (Host::benign_begin), for
// the reason given.
class Benign {
public:
    explicit Benign(const char* why) : host_(current()) { host_.benign_begin(why); }
    ~Benign() { host_.benign_end(); }
    Benign(const Benign&) = delete;
    Benign& operator=(const Benign&) = delete;

private:
    Host& host_;
};

}  // namespace host
