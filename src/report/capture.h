// The capture of a host as a lab file: everything the screens can read of
// the drivers, adapters, lines, concentrators, modules and ports, written in
// the lab's own format so that kiv-sim can show the host elsewhere. Read-only:
// no write request, no node made, no modem spoken to.
#pragma once

#include <string>
#include <vector>

// What --capture-lab asked for.
struct CaptureRequest {
    std::string file;        // the lab file to write
    bool with_data = false;  // the transmit and receive buffers' bytes too
    bool force = false;      // an existing file is written over
};

// The exit statuses of the capture.
constexpr int CAPTURE_OK = 0;
constexpr int CAPTURE_EXISTS = 1;         // the file is there and --force was not given
constexpr int CAPTURE_INCOMPLETE = 3;     // written, but some requests failed
constexpr int CAPTURE_NOT_WRITTEN = 255;  // the file could not be written

// The lab text of this host, the control devices opened and closed again
// for it. failed gets one line for each request that failed.
std::string capture_text(bool with_data, std::vector<std::string>* failed);

// Captures into request.file; the exit status. Failed requests are listed
// on standard error after the program's name.
int run_capture(const CaptureRequest& request, const char* program);
