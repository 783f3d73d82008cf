#pragma once
// The game's --report-crossings: after each crossing into another chunk, one line on standard error with
// the milliseconds until every chunk in range had its mesh, the figure the walking benchmark
// (scripts/bench-walk.sh) sums up. Crossings made before the range was whole again share a line.

#include <chrono>
#include <ostream>

#include "application.hpp"
#include "game/game_feature.hpp"

class crossing_report : public game_feature {
public:
    explicit crossing_report(std::ostream& out) : out(out) {}

    void after_frame(application& app) override {
        for (const auto& settled : app.batched_frame.take_settlings())
            out << "crossing: " << std::chrono::duration<double, std::milli>(settled.took).count()
                << " ms until every chunk in range was built (" << settled.chunks << " chunks, "
                << settled.crossings << (settled.crossings == 1 ? " crossing)" : " crossings)") << std::endl;
    }

private:
    std::ostream& out;
};
