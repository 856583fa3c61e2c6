// --exec PROGRAM: one program for each event, one at a time, in the order
// of the events, so that a program that keeps a log of them keeps it in
// order; the watch goes on reading while one runs, and the events it sees
// meanwhile wait their turn.
#include <cerrno>
#include <cstring>

#include "fleet/fleet.h"
#include "platform/host.h"

namespace {

std::string what_ran(const std::string& program, const WatchEvent& e) {
    return "--exec " + program + ": the event \"" + event_text(e) + "\"";
}

}  // namespace

void HookRunner::poll(std::int64_t now_ms, std::vector<std::string>* failures) {
    host::Host& h = host::current();
    if (pid_ >= 0) {
        int status = 0;
        const int r = h.reap(pid_, &status);
        if (r == 0 && now_ms - started_ms_ >= limit_ms_) {
            h.end_program(pid_);
            failures->push_back(what_ran(program_, running_) + ": ended after " +
                                (limit_ms_ % 1000 ? std::to_string(limit_ms_) + " ms"
                                                  : std::to_string(limit_ms_ / 1000) + " s"));
            // Reaped once the end has taken: a program ended at once.
            for (int tries = 0; tries < 1000 && h.reap(pid_, &status) == 0; ++tries) h.sleep_ms(1);
            pid_ = -1;
        } else if (r != 0) {
            if (r > 0 && status != 0)
                failures->push_back(what_ran(program_, running_) + ": exit status " +
                                    std::to_string(status));
            pid_ = -1;
        }
    }
    while (pid_ < 0 && !waiting_.empty()) start_next(now_ms, failures);
}

void HookRunner::start_next(std::int64_t now_ms, std::vector<std::string>* failures) {
    running_ = waiting_.front();
    waiting_.erase(waiting_.begin());
    const std::string env[] = {
        "KIV_EVENT_TIME=" + utc_ms_text(running_.ms),
        "KIV_EVENT_ADAPTER=" + std::to_string(running_.adapter),
        "KIV_EVENT_PORT=" + running_.port,
        "KIV_EVENT_WHAT=" + running_.what,
        "KIV_EVENT_FROM=" + running_.from,
        "KIV_EVENT_TO=" + running_.to,
    };
    const char* envp[] = {env[0].c_str(), env[1].c_str(), env[2].c_str(), env[3].c_str(),
                          env[4].c_str(), env[5].c_str(), nullptr};
    const char* argv[] = {program_.c_str(), nullptr};
    pid_ = host::current().spawn(argv, envp);
    started_ms_ = now_ms;
    if (pid_ < 0)
        failures->push_back(what_ran(program_, running_) +
                            ": cannot start it: " + std::strerror(errno));
}

void HookRunner::stop(std::vector<std::string>* failures) {
    host::Host& h = host::current();
    if (pid_ >= 0) {
        int status = 0;
        if (h.reap(pid_, &status) == 0) {
            h.end_program(pid_);
            failures->push_back(what_ran(program_, running_) + ": ended with the watch");
            for (int tries = 0; tries < 1000 && h.reap(pid_, &status) == 0; ++tries) h.sleep_ms(1);
        } else if (status != 0) {
            failures->push_back(what_ran(program_, running_) + ": exit status " +
                                std::to_string(status));
        }
        pid_ = -1;
    }
    for (const WatchEvent& e : waiting_)
        failures->push_back(what_ran(program_, e) + ": not run, the watch ended");
    waiting_.clear();
}
