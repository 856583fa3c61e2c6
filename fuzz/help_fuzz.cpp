// The help viewer's paging of a file: the file's bytes and the keys that
// page through it from the input.
//
// Input: keys up to a newline (each byte one of the viewer's keys), then the
// help file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_input.h"
#include "stage.h"

namespace {

const char* const kPageKeys[] = {"n", "N", "p", "P", "\033[6~", "\033[5~", "\f", "j", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeHost& h = stage::fake();
    stage::start_curses();
    stage::reset_state();
    FuzzInput in(data, size);
    const std::string keys = in.until('\n');
    const std::string text = in.rest();
    // The help directory under the host's root.
    static const std::string dir = [&h] {
        std::string d = h.root + help_dir;
        std::filesystem::create_directories(d);
        return d;
    }();
    std::FILE* f = std::fopen((dir + "kiv_fuzz").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // "q" ends the viewer; a short file ends it at the first key already.
    stage::type_keys(
        stage::keys_from(keys, kPageKeys, sizeof kPageKeys / sizeof kPageKeys[0], 64, "q"));
    info_screen("kiv_fuzz", keys.size() % 2 ? " FUZZ " : nullptr);
    stage::drain_keys();
    return 0;
}
