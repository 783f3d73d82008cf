#pragma once
// A rate limit that allows bursts: tokens come back at a steady rate up to a ceiling, and each message,
// byte or edit takes some. A peer that sends faster than the rate for longer than the ceiling allows
// finds the bucket empty and is cut.

#include <algorithm>
#include <chrono>

namespace server {

class token_bucket {
public:
    using clock = std::chrono::steady_clock;

    // `per_second` tokens come back each second, and at most `burst` are ever held; it starts full.
    token_bucket(double per_second, double burst, clock::time_point now)
        : rate(per_second), ceiling(burst), tokens(burst), last(now) {}

    // Takes `count` tokens and returns true, or returns false and takes none when fewer are left.
    bool take(double count, clock::time_point now) {
        if (now > last) {
            tokens = std::min(ceiling, tokens + rate * std::chrono::duration<double>(now - last).count());
            last = now;
        }
        if (tokens < count)
            return false;
        tokens -= count;
        return true;
    }

    // The tokens held at `now`, without taking any.
    double held(clock::time_point now) const {
        return now > last ? std::min(ceiling, tokens + rate * std::chrono::duration<double>(now - last).count())
                          : tokens;
    }

    // Seconds from `now` until `count` tokens are held (0 when they are).
    double seconds_until(double count, clock::time_point now) const {
        return std::max(0.0, (count - held(now)) / rate);
    }

    // Whether it holds as many tokens as it ever does: one that is full is no different from a new one.
    bool full(clock::time_point now) const { return held(now) >= ceiling; }

private:
    double rate;
    double ceiling;
    double tokens;
    clock::time_point last;
};

} // namespace server
