// The monitor's terminal: a thread reads standard input a line at a time, so that the machine
// runs meanwhile, and the main loop takes the lines on each pass and runs them on its own thread,
// where the machine's state lives. What the monitor says goes to standard error, so that
// standard output carries only what the program printed before.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "monitor/monitor.h"

namespace {

// Shared with the reader thread, under the lock.
struct Input {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::string> lines;
    bool ended = false;
};

// Never destroyed: the reader may still be waiting for a line while the program exits.
Input& input() {
    static Input* const shared = new Input;
    return *shared;
}

void readlines() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::lock_guard hold(input().lock);
        input().lines.push_back(line);
        input().arrived.notify_one();
    }
    std::lock_guard hold(input().lock);
    input().ended = true;
    input().arrived.notify_one();
}

bool interactive() { return isatty(STDIN_FILENO) != 0; }

void prompt() {
    if (interactive() && !monitorended) std::fputs("vost> ", stderr);
}

void writeout() {
    if (monitorout.empty()) return;
    std::fputs(monitorout.c_str(), stderr);
    monitorout.clear();
}

// The next line that may run now: a scripted `cont` holds all but `stop` and `quit` until the
// machine stops. False when there is none.
bool takeline(std::string& line, std::chrono::milliseconds wait) {
    std::unique_lock hold(input().lock);
    auto ready = [] {
        const auto& lines = input().lines;
        return !lines.empty() && (!waitingforstop || machinestopped || actsatonce(lines.front()));
    };
    if (!input().arrived.wait_for(hold, wait, [&] { return ready() || input().ended; }) || !ready()) return false;
    line = input().lines.front();
    input().lines.pop_front();
    return true;
}

bool inputover() {
    std::lock_guard hold(input().lock);
    return input().ended && input().lines.empty();
}

} // namespace

void startmonitorinput() {
    monitorscripted = !interactive();
    say("monitor: commands on standard input, help lists them");
    // A script drives the machine from where it starts, whenever its lines arrive.
    if (monitorscripted) stopmachine("stopped at the start: the script's commands come first");
    writeout();
    prompt();
    std::thread(readlines).detach();
}

void servemonitor() {
    if (monitorended) return;
    // A stopped machine runs no frames, so the loop waits here for the user, a pass at most.
    auto wait = std::chrono::milliseconds(machinestopped ? 20 : 0);
    std::string line;
    bool ran = false;
    while (takeline(line, wait)) {
        monitorcommand(line);
        ran = true;
        wait = std::chrono::milliseconds(0);
        if (monitorquit) break;
    }
    if (!monitorquit && inputover()) {
        endmonitor();
        say("monitor: end of input; the machine runs on");
    }
    const bool said = !monitorout.empty();
    writeout();
    if (ran || said) prompt();
}
