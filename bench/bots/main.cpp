// zib-bots: many headless players in one process, to measure a zib-server under load. One thread
// joins the bots one after another (each join waits for the server's Argon2id check) and hands each
// session to the main thread, which deals them out in turn to --threads bot threads. Each bot thread
// owns its bots and runs them: pumping their links at --pump-hz, stepping them at 30 Hz, recording edits
// and their arrivals in the one shared journal on one clock. The main thread sets the phases; when the
// measured play ends, each bot thread hands back its figures once (a future) and its bots leave.
//
// Phases: joining (bots stand), spreading (with --spread: each bot walks out in a straight line), then
// --seconds of play (walking, jumping, editing), which alone is measured. The last lines printed are
// key=value words for scripts/measure-server.sh.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>

#include "bot.hpp"
#include "client/server_address.hpp"
#include "client/server_session.hpp"
#include "edit_journal.hpp"
#include "server/step_stats.hpp"
#include "socket_bytes.hpp"
#include "threading/mailbox.hpp"
#include "threading/usable_cpus.hpp"

namespace {

using bots::clock;

struct options {
    std::string connect;
    int bots = 10;
    double seconds = 30;
    bool spread = false;
    double spread_seconds = 30;
    double edits_per_second = 0.5;
    std::string password = "a bot's password";
    double join_rate = 0; // bots a second; 0: as fast as the server answers
    std::string name_prefix = "bot";
    double pump_hz = 100;
    int threads = usable_cpus();
    std::filesystem::path pins;
    std::filesystem::path edit_trace;
};

struct joined {
    int index = 0;
    std::optional<client::server_session> session;
    std::string problem;
    clock::duration took{};
};

double ms(clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string figures(const char* key, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    char text[160];
    std::snprintf(text, sizeof text, "%s_median=%.1f %s_p99=%.1f %s_max=%.1f", key,
                  server::nearest_rank(values, 0.5), key, server::nearest_rank(values, 0.99), key,
                  values.empty() ? 0.0 : values.back());
    return text;
}

// The joining thread: one bot after another, at the join rate at most.
void join_all(const options& o, mailbox<joined>& out, std::stop_token stop) {
    const client::server_address address = client::parse_server_address(o.connect);
    const auto started = clock::now();
    for (int i = 0; i < o.bots && !stop.stop_requested(); ++i) {
        if (o.join_rate > 0)
            std::this_thread::sleep_until(started + std::chrono::duration_cast<clock::duration>(
                                                        std::chrono::duration<double>(i / o.join_rate)));
        joined j;
        j.index = i;
        const auto begun = clock::now();
        try {
            j.session.emplace(client::server_session::join(address, o.name_prefix + "-" + std::to_string(i),
                                                           o.password, o.pins,
                                                           begun + std::chrono::seconds(60)));
        } catch (const std::exception& e) {
            j.problem = e.what();
        }
        j.took = clock::now() - begun;
        if (!out.put(std::move(j)))
            return;
    }
}

// What the main thread tells the bot threads: the phase, and when to stop.
struct run_control {
    std::atomic<bots::mode> phase{bots::mode::waiting};
    std::atomic<bool> done{false};
};

// One bot thread's figures, handed over when the measured play ends.
struct thread_figures {
    std::vector<double> loop_ms;    // each pass over its bots while measuring
    std::vector<double> walked_out; // each bot's, when measuring began
    std::size_t open_at_start = 0;
    std::size_t open_at_end = 0;
    int dropped_before = 0; // while joining or spreading
};

// A thread and the bots it owns: sessions come in through its mailbox, nothing else of its bots leaves it
// until its figures go out through the promise; then it waits for `leave` and its bots say goodbye.
class bot_thread {
public:
    bot_thread(const options& o, const bots::behaviour& how, bots::edit_journal& journal,
               const run_control& control, std::shared_future<void> leave)
        : thread([this, &o, &how, &journal, &control, leave] { run(o, how, journal, control, leave); }) {}

    mailbox<joined> arrivals;
    std::future<thread_figures> figures() { return result.get_future(); }

private:
    void run(const options& o, const bots::behaviour& how, bots::edit_journal& journal,
             const run_control& control, const std::shared_future<void>& leave) {
        std::vector<std::unique_ptr<bots::bot>> mine;
        std::vector<bool> counted_drop;
        thread_figures f;
        bool measuring = false;
        const auto tick =
            std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / o.pump_hz));
        while (!control.done.load()) {
            const auto now = clock::now();
            // The phase first: a session put in before the phase changed is then taken in this pass.
            const bots::mode phase = control.phase.load();
            for (joined& j : arrivals.take_all()) {
                mine.push_back(std::make_unique<bots::bot>(j.index, std::move(*j.session), journal, how, now));
                counted_drop.push_back(false);
            }
            for (std::size_t i = 0; i < mine.size(); ++i) {
                if (mine[i]->open())
                    mine[i]->pump(now, phase);
                else if (!counted_drop[i]) {
                    counted_drop[i] = true;
                    if (phase != bots::mode::playing)
                        ++f.dropped_before;
                    std::cerr << "zib-bots: a bot was dropped: " + mine[i]->failure().value_or("closed") + '\n';
                }
            }
            if (phase == bots::mode::playing && !measuring) {
                measuring = true;
                for (const auto& b : mine) {
                    f.walked_out.push_back(b->distance_walked_out());
                    f.open_at_start += b->open() ? 1 : 0;
                }
            }
            if (measuring)
                f.loop_ms.push_back(ms(clock::now() - now));
            std::this_thread::sleep_until(now + tick);
        }
        for (const auto& b : mine)
            f.open_at_end += b->open() ? 1 : 0;
        result.set_value(std::move(f));
        leave.wait();
        for (const auto& b : mine)
            b->leave();
    }

    std::promise<thread_figures> result;
    std::jthread thread; // last: it starts once the rest is built, and is joined before it goes
};

} // namespace

int main(int argc, char** argv) {
    options o;
    CLI::App cli("zib-bots: headless players that load a zib-server and measure it", "zib-bots");
    cli.add_option("--connect", o.connect, "The server, HOST:PORT")->required();
    cli.add_option("--bots", o.bots, "How many bots")->check(CLI::Range(1, 5000))->capture_default_str();
    cli.add_option("--seconds", o.seconds, "How long the measured play lasts")->capture_default_str();
    cli.add_flag("--spread", o.spread, "Walk out from the spawn in all directions before measuring");
    cli.add_option("--spread-seconds", o.spread_seconds,
                   "The longest walk out (at walking speed, 8 cells a second)")
        ->capture_default_str();
    cli.add_option("--edits-per-second", o.edits_per_second, "Edits per bot per second")
        ->capture_default_str();
    cli.add_option("--password", o.password, "Every bot's password")->capture_default_str();
    cli.add_option("--join-rate", o.join_rate,
                   "Bots joining per second at most (0: as fast as the server lets in)")
        ->capture_default_str();
    cli.add_option("--name-prefix", o.name_prefix, "Bots are named PREFIX-0, PREFIX-1, ...")
        ->capture_default_str();
    cli.add_option("--pump-hz", o.pump_hz,
                   "How often each bot reads its connection (arrivals are seen that late)")
        ->check(CLI::Range(30.0, 1000.0))
        ->capture_default_str();
    cli.add_option("--threads", o.threads,
                   "Threads that run the bots (each owns its share of them; default: one per CPU this "
                   "process may run on)")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    cli.add_option("--pins", o.pins, "The known-servers file the bots share (default: a fresh one)");
    cli.add_option("--edit-trace", o.edit_trace,
                   "Write every edit sent and every arrival counted to this file, for finding slow ones");
    CLI11_PARSE(cli, argc, argv);
    std::optional<std::filesystem::path> own_pins;
    if (o.pins.empty()) {
        o.pins = own_pins.emplace(std::filesystem::temp_directory_path() /
                                  ("zib-bots-pins-" + std::to_string(::getpid())));
    }

    bots::behaviour how;
    how.edits_per_second = o.edits_per_second;
    how.spread = std::chrono::duration<double>(o.spread ? o.spread_seconds : 0.0);
    bots::edit_journal journal;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(nullptr, &std::fclose);
    if (!o.edit_trace.empty()) {
        trace.reset(std::fopen(o.edit_trace.c_str(), "w"));
        if (!trace) {
            std::cerr << "zib-bots: cannot write " << o.edit_trace << '\n';
            return 1;
        }
        journal.trace = trace.get();
        std::fprintf(trace.get(), "start_unix\t%.3f\n",
                     std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    }
    run_control control;
    std::vector<double> join_ms;
    int join_failures = 0;
    std::size_t joined_count = 0;

    std::promise<void> leave;
    std::vector<std::unique_ptr<bot_thread>> threads;
    const std::shared_future<void> leave_signal = leave.get_future().share();
    for (int i = 0; i < o.threads; ++i)
        threads.push_back(std::make_unique<bot_thread>(o, how, journal, control, leave_signal));
    // However main ends (an exception too), the bot threads stop and are let go before they are joined:
    // the promise alone would be broken only after them, as it was declared first.
    struct release_on_exit {
        run_control& control;
        std::promise<void>& leave;
        ~release_on_exit() {
            control.done.store(true);
            try {
                leave.set_value();
            } catch (const std::future_error&) { // already let go
            }
        }
    } release{control, leave};

    const auto started = clock::now();
    mailbox<joined> arrivals;
    std::jthread joiner([&](std::stop_token stop) { join_all(o, arrivals, stop); });

    bots::mode phase = bots::mode::waiting;
    clock::time_point joins_done, spread_done, measure_start, measure_end;
    // For matching the server's log and /proc.
    std::chrono::system_clock::time_point measure_start_unix, measure_end_unix;
    bots::socket_bytes bytes_at_start;
    const auto tick =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / o.pump_hz));
    auto next_forget = started;

    for (;;) {
        const auto now = clock::now();
        for (joined& j : arrivals.take_all()) {
            join_ms.push_back(ms(j.took));
            if (!j.session) {
                ++join_failures;
                std::cerr << "zib-bots: bot " << j.index << " could not join: " << j.problem << '\n';
                continue;
            }
            threads[joined_count++ % threads.size()]->arrivals.put(std::move(j));
        }
        if (now >= next_forget) {
            journal.forget_old(now);
            next_forget = now + std::chrono::seconds(1);
        }

        if (phase == bots::mode::waiting && static_cast<int>(join_ms.size()) == o.bots) {
            joins_done = now;
            phase = o.spread ? bots::mode::spreading : bots::mode::playing;
            spread_done = now + std::chrono::duration_cast<clock::duration>(how.spread);
        }
        if (phase == bots::mode::spreading && now >= spread_done)
            phase = bots::mode::playing;
        if (phase == bots::mode::playing && !journal.measuring) {
            // Recording before the bots play: their first edits count.
            journal.measuring = true;
            bytes_at_start = bots::tcp_bytes_of_this_process();
            measure_start = now;
            measure_start_unix = std::chrono::system_clock::now();
            measure_end =
                now + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(o.seconds));
        }
        control.phase.store(phase);
        if (journal.measuring && now >= measure_end) {
            // The window ends here, before the bots hand back their figures and leave: a leave in it
            // would be measured as play (hundreds of players leaving at once make the server's slowest
            // passes).
            measure_end_unix = std::chrono::system_clock::now();
            break;
        }
        std::this_thread::sleep_until(now + tick);
    }

    control.done.store(true);
    std::vector<double> loop_ms;
    std::vector<double> walked_out;
    std::size_t bots_at_start = 0, still_open = 0;
    int dropped_before = 0;
    for (const auto& t : threads) {
        thread_figures f = t->figures().get();
        loop_ms.insert(loop_ms.end(), f.loop_ms.begin(), f.loop_ms.end());
        walked_out.insert(walked_out.end(), f.walked_out.begin(), f.walked_out.end());
        bots_at_start += f.open_at_start;
        still_open += f.open_at_end;
        dropped_before += f.dropped_before;
    }
    const double measured = std::chrono::duration<double>(clock::now() - measure_start).count();
    const auto unix_seconds = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    const bots::socket_bytes bytes_at_end = bots::tcp_bytes_of_this_process();
    const int dropped_while = static_cast<int>(bots_at_start) - static_cast<int>(still_open);
    const double per_bot_second = std::max<double>(1.0, static_cast<double>(bots_at_start)) * measured;

    std::printf("bots joined=%zu join_failures=%d join_seconds=%.1f %s\n", joined_count, join_failures,
                std::chrono::duration<double>(joins_done - started).count(),
                figures("join_ms", join_ms).c_str());
    std::printf("bots spread=%s %s\n", o.spread ? "yes" : "no", figures("walked_out", walked_out).c_str());
    std::printf(
        "bots measured_seconds=%.1f bots=%zu dropped_joining=%d dropped=%d edits_sent=%llu edits_seen=%llu "
        "samples=%zu %s bytes_in_per_bot_s=%.0f bytes_out_per_bot_s=%.0f %s\n",
        measured, bots_at_start, dropped_before, dropped_while,
        static_cast<unsigned long long>(journal.edits_sent),
        static_cast<unsigned long long>(journal.edits_seen), journal.latencies_ms.size(),
        figures("latency_ms", journal.latencies_ms).c_str(),
        static_cast<double>(bytes_at_end.received - bytes_at_start.received) / per_bot_second,
        static_cast<double>(bytes_at_end.sent - bytes_at_start.sent) / per_bot_second,
        figures("bot_loop_ms", loop_ms).c_str());
    std::printf("bots window start_unix=%.3f end_unix=%.3f\n", unix_seconds(measure_start_unix),
                unix_seconds(measure_end_unix));
    std::fflush(stdout);

    joiner.request_stop();
    arrivals.close();
    leave.set_value();
    threads.clear();
    if (own_pins)
        std::filesystem::remove(*own_pins);
    return 0;
}
